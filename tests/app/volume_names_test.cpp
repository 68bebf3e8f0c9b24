// Volume names that never collide, the descriptor's line that says which
// book a volume belongs to, and the Russian lines of the archiver's errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "app/core/pack/ArchiverErrors.h"
#include "app/core/pack/Midlet.h"
#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"

namespace {

// Volume 1 keeps the book's name unchanged, even one that ends in a digit. From volume 2 on the
// number is appended, and only the last character of the name decides whether an underscore goes
// between: "Scale2" gives "Scale2_2", while "A_b" gives "A_b2".
TEST(VolumeNames, ANameEndingInADigitOrUnderscoreGetsAnUnderscoreBeforeTheNumber) {
  struct {
    const char* Book;
    int Volume;
    const char* Name;
    // Expected when the third argument is true: the bare number is appended whatever the name ends
    // in.
    const char* Classic;
  } cases[] = {
      {"Tom", 1, "Tom", "Tom"},           {"Tom", 2, "Tom2", "Tom2"},
      {"Tom", 12, "Tom12", "Tom12"},      {"Scale2", 1, "Scale2", "Scale2"},
      {"Scale2", 2, "Scale2_2", "Scale22"}, {"Tom_", 3, "Tom__3", "Tom_3"},
      {"A_b", 2, "A_b2", "A_b2"},         {"1", 2, "1_2", "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::VolumeName(c.Book, c.Volume), c.Name) << c.Book << " " << c.Volume;
    EXPECT_EQ(book::VolumeName(c.Book, c.Volume, true), c.Classic) << c.Book << " " << c.Volume;
  }
}

// Among the later volumes of any books, no two share a name.
TEST(VolumeNames, LaterVolumesOfDifferentBooksNeverShareAName) {
  // Names picked to collide under weaker rules. With bare numbers, volume 12 of "T" and volume 2
  // of "T1" would both be "T12"; with an underscore after digits only, volume 2 of "T1" and of
  // "T1_" would both be "T1_2".
  const char* const books[] = {"T", "T1", "T_", "T1_", "T_1", "T11", "T__", "T2", "T12"};
  std::set<std::string> seen;
  for (const char* bookName : books) {
    // Starts at 2 because a first volume is the bare book name, which may equal a later volume of
    // another book: "T12" is also volume 12 of "T".
    for (int volume = 2; volume <= 30; ++volume) {
      EXPECT_TRUE(seen.insert(book::VolumeName(bookName, volume)).second)
          << bookName << " volume " << volume << ": " << book::VolumeName(bookName, volume);
    }
  }
}

TEST(VolumeOwner, TheDescriptorLineIsReadBack) {
  // The book's name has spaces and ends in a digit, so the parser must take all that follows the
  // two numbers as the name.
  const book::TVolumeOwner owner{2, 3, "Моя книга 2"};
  const std::string descriptor = book::DescriptorText("Моя книга 2_2", 1234) + book::VolumeOwnerLine(owner);
  EXPECT_EQ(book::VolumeOwnerLine(owner), "Zandora-Volume: 2 3 Моя книга 2\r\n");
  const std::optional<book::TVolumeOwner> read = book::ParseVolumeOwner(descriptor);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Volume, 2);
  EXPECT_EQ(read->Count, 3);
  EXPECT_EQ(read->Book, "Моя книга 2");
}

TEST(VolumeOwner, ADescriptorThatNamesNoSoundOwnerGivesNone) {
  // The volume must lie between 1 and the count, and the name must not be empty. The last row
  // meets both, so only a limit on the numbers themselves rejects it.
  const char* const texts[] = {
      "",
      "MIDlet-Name: Book\r\nMIDlet-Jar-Size: 12\r\n",  // exact mode: no line
      "Zandora-Volume: 2 3\r\n",                       // no book
      "Zandora-Volume: 4 3 Book\r\n",                  // volume beyond the count
      "Zandora-Volume: 0 3 Book\r\n",
      "Zandora-Volume: x 3 Book\r\n",
      "Zandora-Volume: 2 3 \r\n",
      "Zandora-Volume: 9999999 9999999 Book\r\n",      // numbers beyond any run
  };
  for (const char* text : texts) {
    EXPECT_FALSE(book::ParseVolumeOwner(text)) << text;
  }
}

TEST(ArchiverLines, EveryErrorIsToldInRussianWithItsNumber) {
  // Walks the archiver's own table, so a code added there is checked too.
  for (const auto& pair : archiver::ZipErrorMap) {
    const std::string line = book::ArchiverFailureLine(pair.NativeError, 0, "a.jar");
    EXPECT_TRUE(line.ends_with(" (ошибка архиватора " + std::to_string(pair.NativeError) + ")")) << line;
    // Nothing of the archiver's own English text.
    const std::string english(archiver::ZipErrorText(pair.ErrorCode));
    // Comparing only the first 12 characters still catches an English text whose later placeholder
    // was filled in.
    EXPECT_EQ(line.find(english.substr(0, 12)), std::string::npos) << line;
    EXPECT_EQ(line.find("%s"), std::string::npos) << line;
  }
}

TEST(ArchiverLines, TheFileAndTheSystemsReasonAreNamed) {
  // An empty File drops the quoted name and a System of 0 drops the reason, but the archiver's
  // number closes the line even for an unknown code such as 999.
  struct {
    int Native;
    int System;
    const char* File;
    const char* Line;
  } cases[] = {
      {archiver::ZipError::CannotOpenSource, 0, "Data1.txt", "не удалось открыть файл «Data1.txt» (ошибка архиватора 33)"},
      {archiver::ZipError::CannotOpenSource, 0, "", "не удалось открыть файл (ошибка архиватора 33)"},
      {archiver::ZipError::WriteFailed, ENOSPC, "M/Book.jar",
       "ошибка записи в архив «M/Book.jar»: на диске нет места (ошибка архиватора 46)"},
      {archiver::ZipError::DamagedArchive, 0, "", "архив повреждён (ошибка архиватора 48)"},
      {999, 0, "", "неизвестная ошибка архиватора (ошибка архиватора 999)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::ArchiverFailureLine(c.Native, c.System, c.File), c.Line);
  }
}

}  // namespace
