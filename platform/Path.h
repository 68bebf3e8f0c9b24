// Path routines of the platform on POSIX: the separator is '/', a backslash is
// an ordinary character, an absolute path starts with '/', there are no drives.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr char PathDelim = '/';

bool IsPathDelimiter(char c);
bool IsAbsolutePath(std::string_view path);

// The current folder + name (name alone when absolute), with "." and ".."
// folded lexically and repeated separators collapsed. "/.." stays "/"; an
// empty name gives the current folder; a trailing '/' of name is kept.
std::string ExpandFileName(std::string_view name);

// Target relative to the folder base (base read as a folder whether or not it
// ends with '/'): drop the leading folders both share, one "../" per folder
// left in base, then the rest of target. Both should be absolute; folders are
// compared exactly (the file system is case-sensitive).
std::string ExtractRelativePath(std::string_view base, std::string_view target);

// path with a '/' at its end (an empty path becomes "/").
std::string IncludeTrailingPathDelimiter(std::string_view path);
// name in folder: folder, one '/' and name; name alone when folder is empty
// (a name in the current folder).
std::string JoinPath(std::string_view folder, std::string_view name);
// path without its trailing '/'s; "/" stays "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// What follows the last '/' (the whole text when there is none).
std::string ExtractFileName(std::string_view path);
// Everything up to and including the last '/' (empty when there is none).
std::string ExtractFilePath(std::string_view path);

// Whether Windows takes the file name (no folder in it) for a device and
// not a file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any letter
// case, also with an extension or blanks after it ("con.txt", "Nul ").
// Always false on POSIX, where these are names like any other.
bool IsReservedFileName(std::string_view name);

// path as a person reads paths on this system: on Windows with '\' between
// folders (inside, the program writes '/', which Windows takes as well);
// on POSIX as it is.
std::string ShownPath(std::string_view path);

// The process's current folder, without a trailing '/' (except for "/").
std::string GetCurrentDir();
// Changes the process's current folder; false when it cannot.
bool SetCurrentDir(std::string_view path);

}  // namespace platform
