// Checks a run makes before it reads a book, of what needs no text: a
// fault found there would otherwise show only after a long book was read
// and paged.
#pragma once

#include <string>
#include <string_view>

namespace book {

// The longest file name a volume of that midlet name writes, in bytes:
// ".NAME9999.jar.XXXXXX.tmp" beside the midlets.
size_t LongestFileNameBytes(std::string_view bookName);

// Empty when every file of the midlet can be named on a file system that
// takes names of 255 bytes; else why not (Russian).
std::string NameBytesProblem(std::string_view bookName);

// Empty when the run may write its midlets into midletsDir and its scratch
// files into Temp/ below workDir; else why not (Russian).
std::string OutputFoldersProblem(const std::string& workDir, const std::string& midletsDir);

}  // namespace book
