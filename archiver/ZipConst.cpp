/*
 * Turns numbers into fixed message texts by two separate paths. A native error number goes through
 * ZipErrorCodeOf to an ErrorCode, which ZipErrorText then uses as an index into the text table;
 * dialog identifiers go straight through a switch. The lookups change no state, and the views they
 * return point at string literals, so they stay valid for the whole run. Placeholders come back
 * unfilled.
 */
#include "archiver/ZipConst.h"

namespace archiver {

// Position is the ErrorCode, so inserting or reordering a text shifts the meaning of the codes in
// ZipErrorMap. Adjacent literals without a comma between them, as in the MakeSFX text, form one
// element. Too few elements would still compile and leave empty texts at the end.
const std::array<std::string_view, ZipErrorTextCount> ZipErrorTexts = {
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find Zip64 directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive "
    "creation instead of MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate "
    "methods to add files several times",
    "Deflate64 compression method is not supported",
    "MakeSFX error",
    "Hashed list of file names is invalid",
};

// Several native numbers may share a code: 48 and 57 both give 27, so the native number can't be
// recovered from the ErrorCode. Example: 41 gives 23, the Zip64 text with one %s.
const std::array<TZipErrorMapEntry, ZipErrorMapCount> ZipErrorMap = {{
    {0, 0},   {1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 2},   {6, 3},   {7, 1},
    {8, 4},   {9, 5},   {10, 5},  {11, 6},  {12, 6},  {13, 7},  {14, 7},  {15, 6},
    {16, 1},  {17, 8},  {18, 6},  {19, 9},  {20, 10}, {21, 1},  {22, 11}, {23, 9},
    {24, 1},  {25, 11}, {26, 13}, {27, 14}, {28, 15}, {29, 5},  {30, 6},  {31, 6},
    {32, 16}, {33, 12}, {34, 17}, {35, 18}, {36, 19}, {37, 20}, {38, 6},  {39, 21},
    {40, 22}, {41, 23}, {42, 6},  {43, 23}, {44, 24}, {45, 24}, {46, 25}, {47, 26},
    {48, 27}, {49, 28}, {50, 29}, {51, 30}, {52, 31}, {53, 6},  {54, 6},  {55, 32},
    {56, 33}, {57, 27}, {58, 34}, {59, 34},
}};

// Matches on the stored number, not on the position in the table.
int ZipErrorCodeOf(int nativeError) {
  for (const auto& pair : ZipErrorMap)
    if (pair.NativeError == nativeError) return pair.ErrorCode;
  return 0;
}

std::string_view ZipErrorText(int errorCode) {
  // The range is tested before the cast, since a negative code would become a huge index; 34 is
  // the last valid code, and 35 gets text 0.
  if (errorCode < 0 || errorCode >= ZipErrorTextCount) return ZipErrorTexts[0];
  return ZipErrorTexts[static_cast<size_t>(errorCode)];
}

std::string_view ZipDialogText(int id) {
  switch (id) {
    case SConfirmOverwriteId: return SConfirmOverwrite;
    case SPasswordCaptionId: return SPasswordCaption;
    case SEnterPasswordId: return SEnterPassword;
    case SInsertBlankDiskId: return SInsertBlankDisk;
    case SInsertFirstDiskId: return SInsertFirstDisk;
    case SInsertLastDiskId: return SInsertLastDisk;
    case SInsertDiskId: return SInsertDisk;
    case SDiskFullId: return SDiskFull;
    case SProcessFileFailureId: return SProcessFileFailure;
    case SFileNotFoundOnDiskId: return SFileNotFoundOnDisk;
    // Unlike ZipErrorText there is no fallback wording: the view has length 0 and a null data().
    default: return {};
  }
}

}  // namespace archiver
