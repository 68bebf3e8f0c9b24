// Messages, codes and texts of the archiver's errors.
#include <gtest/gtest.h>

#include <string>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"

namespace archiver {
namespace {

// Checks how a native error number becomes an exception: the number is mapped to an error code,
// the code selects a text, and component name, filled-in text and number are joined into the
// message. Table-driven cases build exceptions directly, and a second test throws them through
// RaiseZipError. The remaining tests take the steps singly: the map against the text table, the
// placeholder formatter, and the dialog texts found by identifier. The tests share no state, so
// their order does not matter.
struct MessageCase {
  // Padded with zeros to at least five digits in the message: 13 ends as 00013, while 123456 keeps
  // all six digits.
  int NativeError;
  TZipFormatArgs Args;
  // Selects the constructor: without arguments the text is not formatted, so a %s in it stays
  // visible.
  bool WithArgs;
  // When empty, the message starts with the text itself, with no colon before it.
  std::string Component;
  // Several native numbers may share one code, as 58 and 59 both give 34.
  int ErrorCode;
  std::string Message;
};

TEST(ZipErrors, MessagesAreBuiltFromTextNameAndFiveDigitNumber) {
  const MessageCase cases[] = {
      {13, {}, false, "ZipF", 7, "ZipF: Archive is not open - Native error: 00013"},
      {41, {"C:\\Work\\Temp\\Data1.txt"}, true, "ZipF", 23,
       "ZipF: Cannot compress file 'C:\\Work\\Temp\\Data1.txt'. Zip64 mode is not enabled - Native error: 00041"},
      {34, {int64_t{1000}, int64_t{500}}, true, "ZipF", 17,
       "ZipF: Invalid compressed size, rfs.size = 1000, count = 500 - Native error: 00034"},
      // 64-bit sizes pass through the %d placeholders whole.
      {34, {int64_t{5'000'000'000}, int64_t{4'294'967'296}}, true, "ZipF", 17,
       "ZipF: Invalid compressed size, rfs.size = 5000000000, count = 4294967296 - Native error: 00034"},
      {12, {"Midlets/book.jar"}, true, "ZipF", 6, "ZipF: File \"Midlets/book.jar\" not found - Native error: 00012"},
      {33, {"Temp/Data1.txt"}, true, "ZipF", 12, "ZipF: Cannot open file \"Temp/Data1.txt\" - Native error: 00033"},
      // Directory errors carry no component name.
      {1, {}, false, "", 1, "Index out of bounds - Native error: 00001"},
      {40, {}, false, "", 22, "Cannot find Zip64 directory end record - Native error: 00040"},
      {58, {}, false, "", 34, "Hashed list of file names is invalid - Native error: 00058"},
      {59, {}, false, "", 34, "Hashed list of file names is invalid - Native error: 00059"},
      {56, {}, false, "", 33, "MakeSFX error - Native error: 00056"},
      {46, {}, false, "ZipF", 25, "ZipF: Write to stream error - Native error: 00046"},
      // Numbers outside the map fall back to the first text.
      {99, {}, false, "ZipF", 0, "ZipF: Unknown error - Native error: 00099"},
      {123456, {}, false, "", 0, "Unknown error - Native error: 123456"},
      // Create leaves placeholders as they stand.
      {33, {}, false, "ZipF", 12, "ZipF: Cannot open file \"%s\" - Native error: 00033"},
  };
  for (const MessageCase& c : cases) {
    // Names the failing row, since all rows run through the same three checks below.
    SCOPED_TRACE(c.Message);
    const EZipException e = c.WithArgs ? EZipException(c.NativeError, c.Args, c.Component)
                                       : EZipException(c.NativeError, c.Component);
    // Message is a std::string, so this compares characters, not pointers.
    EXPECT_EQ(e.what(), c.Message);
    EXPECT_EQ(e.NativeError(), c.NativeError);
    EXPECT_EQ(e.ErrorCode(), c.ErrorCode);
  }
}

TEST(ZipErrors, RaiseThrowsTheSameException) {
  try {
    RaiseZipError(27, "ZipF", {"Temp/Data1.txt"});
    // Reached only if the call above returns; FAIL then leaves the test, so the second half does
    // not run.
    FAIL() << "no exception";
  } catch (const EZipException& e) {
    EXPECT_STREQ(e.what(), "ZipF: Cannot delete file \"Temp/Data1.txt\" - Native error: 00027");
    EXPECT_EQ(e.ErrorCode(), 14);
  }
  try {
    // Name and arguments are left out here, so the message has no prefix.
    RaiseZipError(4);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {  // caught as the general exception class
    EXPECT_STREQ(e.what(), "Index out of bounds - Native error: 00004");
  }
}

TEST(ZipErrors, MapAndTextTableAgree) {
  EXPECT_EQ(ZipErrorMap.size(), 60u);
  for (size_t i = 0; i < ZipErrorMap.size(); ++i) {
    // Kept in order of the native numbers 0..59, every code inside the table.
    EXPECT_EQ(ZipErrorMap[i].NativeError, static_cast<int>(i));
    EXPECT_GE(ZipErrorMap[i].ErrorCode, 0);
    // The upper bound is exclusive, because codes count from 0.
    EXPECT_LT(ZipErrorMap[i].ErrorCode, ZipErrorTextCount);
  }
  EXPECT_EQ(ZipErrorCodeOf(-7), 0);
  // 60 is the first number past the map's end, and -7 covers the negative side.
  EXPECT_EQ(ZipErrorCodeOf(60), 0);
  EXPECT_EQ(ZipErrorText(35), "Unknown error");
  EXPECT_EQ(ZipErrorText(-1), "Unknown error");
  EXPECT_EQ(ZipErrorText(20), "Archive is open. You should close it beore performing this operation.");
}

TEST(ZipErrors, FormatFillsPlaceholdersInOrderAndNeverOverruns) {
  EXPECT_EQ(FormatZipText(SInvalidMask, {"*a*b*", 31}), "'*a*b*' is an invalid mask at (31)");
  // One argument for two placeholders: the first is filled and the second stays as %s.
  EXPECT_EQ(FormatZipText(SConfirmOverwrite, {"a.txt"}), "Overwrite file \"a.txt\" with \"%s\"");
  // The doubled percent sign prints one and uses up no argument, so 7 goes to %d and the surplus 8
  // is dropped.
  EXPECT_EQ(FormatZipText("100%% of %d", {7, 8}), "100% of 7");
  // An unknown letter after the percent sign, or a percent sign at the very end, is copied
  // unchanged.
  EXPECT_EQ(FormatZipText("%x %", {1}), "%x %");
  EXPECT_EQ(FormatZipText(SProcessFileFailure, {"ZipF: Write to stream error - Native error: 00046"}),
            "ZipF: Write to stream error - Native error: 00046. File processing error, possibly disk is full");
}

TEST(ZipErrors, DialogTextsByIdentifier) {
  const struct {
    int Id;
    std::string_view Text;
  } cases[] = {
      {65316, "Overwrite file \"%s\" with \"%s\""},
      {65317, "Password for \"%s\""},
      {65318, "Enter password: "},
      {65319, "Please insert a blank disk #%d"},
      {65320, "Please insert the first disk"},
      {65321, "Please insert the last disk"},
      {65322, "Please insert disk #%d"},
      {65323, "Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the disk or find "
              "another blank disk"},
      {65324, "%s. File processing error, possibly disk is full"},
      {65325, "File '%s' not found on inserted disk. Please insert last disk with required file"},
      {65315, ""},
      {65326, ""},
  };
  // The identifier is added to the failure output because this loop sets no trace.
  for (const auto& c : cases) EXPECT_EQ(ZipDialogText(c.Id), c.Text) << c.Id;
  EXPECT_EQ(SSpanningModeOnOpen, "Cannot set spanning mode on open archive");
}

}  // namespace
}  // namespace archiver
