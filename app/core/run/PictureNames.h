// Pictures named in Cyrillic. A midlet's entry names must be ASCII (the
// phone reads them as UTF-8 and refuses an archive for one that is not),
// so a picture «Змей.png» goes in as «Zmey.png», and every bracket line of
// the text that names it ([[Змей.png]] or [[Змей]]) is spelt the same way,
// so the reader still finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace book {

// One picture renamed: its path below the picture folder as the text names
// it and as the midlet will hold it ('/' between folders, cp1251 bytes).
struct TPictureRename {
  std::string From, To;
};

struct TLatinPictures {
  std::string Folder;                    // the folder to pack the pictures from
  std::vector<TPictureRename> Renames;  // empty: Folder is the picture folder itself
};

// When any PNG below folder has a name beyond ASCII, copies every PNG below
// it into target (created) under Latin names, two names that would meet
// told apart by "_2", "_3"...; else returns folder untouched. Throws
// EBookFileError when a copy cannot be made.
TLatinPictures LatinPictureFolder(const std::string& folder, const std::string& target);

// Rewrites the bracket lines of text[0, length) (cp1251) that name a
// renamed picture, with or without its ".png", to its new name; returns the
// new length. The text stays ended by a zero byte where it had room for one.
uint64_t RenamePictureLines(std::vector<uint8_t>& text, uint64_t length, const std::vector<TPictureRename>& renames);

}  // namespace book
