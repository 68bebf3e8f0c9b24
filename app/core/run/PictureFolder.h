// The picture folder, checked before a book is read: its pictures go into
// every volume as they are, so one that is no picture, or a link to a file
// elsewhere, would reach the phone unseen.
#pragma once

#include <string>

namespace book {

// Empty when every PNG below folder (the files a volume adds) may be
// packed; else why not, naming the file (Russian, for the log). A symbolic
// link that leads out of the folder is refused always; with decode, each
// file must also be a PNG that decodes within the picture limits.
std::string PictureFolderProblem(const std::string& folder, bool decode);

}  // namespace book
