// The archiver's fixed texts: the error texts indexed by ErrorCode, the map
// from native error numbers to those codes, the dialog texts of the default
// event handlers, and the two plain-exception texts. All constant.
#pragma once

#include <array>
#include <string_view>

namespace archiver {

// Number of entries of the error text table (ErrorCode 0..34).
inline constexpr int ZipErrorTextCount = 35;
// Number of pairs in the native error map.
inline constexpr int ZipErrorMapCount = 60;

// The error texts; index = ErrorCode. Placeholders are %s and %d.
extern const std::array<std::string_view, ZipErrorTextCount> ZipErrorTexts;

struct TZipErrorMapEntry {
  int NativeError;
  int ErrorCode;
};
// NativeError -> ErrorCode pairs, searched from the front.
extern const std::array<TZipErrorMapEntry, ZipErrorMapCount> ZipErrorMap;

// ErrorCode of a native error number: the first matching pair, else 0.
int ZipErrorCodeOf(int nativeError);
// Text of an ErrorCode; "Unknown error" (code 0) for a code outside the table.
std::string_view ZipErrorText(int errorCode);

// Native error numbers the archiver raises, by what they mean.
namespace ZipError {
inline constexpr int SetItemIndex = 1;            // TZipDirArray::SetItem
inline constexpr int GetItemIndex = 2;            // TZipDirArray::GetItem
inline constexpr int ItemPtrIndex = 3;            // TZipDirArray::ItemPtr
inline constexpr int DeleteIndex = 4;             // TZipDirArray::Delete
inline constexpr int InvalidCompressionMode = 5;  // CompressionMode above 9
inline constexpr int NoTailFile = 6;              // commit: RestoreTail without tail
inline constexpr int KeptEntryMissing = 7;        // commit: kept entry not in rollback copy
inline constexpr int BlankFileName = 9;           // Open: no file name part
inline constexpr int BlankFileNameOpenMode = 10;  // OpenArchive: no file name part
inline constexpr int ArchiveNotFound = 12;        // args: FileName
inline constexpr int NotOpen = 13;                // CheckOpen
inline constexpr int CannotDeleteSource = 27;     // args: source file name
inline constexpr int InMemoryCreateOnly = 28;
inline constexpr int InMemoryBlankName = 29;
inline constexpr int ReadOnlyArchive = 32;        // BeginUpdate on a read-only open
inline constexpr int CannotOpenSource = 33;       // args: SourceFileName
inline constexpr int InvalidCompressedSize = 34;  // args: source size, bytes read
inline constexpr int NoLocalHeader = 35;          // rebuild found no local header
inline constexpr int NoZip64EndRecord = 40;
inline constexpr int Zip64NeededAfterData = 41;   // args: SourceFileName
inline constexpr int Zip64NeededBeforeData = 43;  // args: SourceFileName
inline constexpr int SpannedRebuild = 44;
inline constexpr int VolumeRequestAborted = 45;
inline constexpr int WriteFailed = 46;            // a record write was cut short
inline constexpr int StubDoesNotFit = 47;
inline constexpr int DamagedArchive = 48;         // no end record, damaged opens off
inline constexpr int MultiVolumeModify = 52;
inline constexpr int SizesExceedArchive = 57;
inline constexpr int NameIndexSetItem = 58;
inline constexpr int NameIndexSetItemName = 59;
}  // namespace ZipError

// Identifiers of the dialog texts of the default event handlers.
inline constexpr int SConfirmOverwriteId = 65316;
inline constexpr int SPasswordCaptionId = 65317;
inline constexpr int SEnterPasswordId = 65318;
inline constexpr int SInsertBlankDiskId = 65319;
inline constexpr int SInsertFirstDiskId = 65320;
inline constexpr int SInsertLastDiskId = 65321;
inline constexpr int SInsertDiskId = 65322;
inline constexpr int SDiskFullId = 65323;
inline constexpr int SProcessFileFailureId = 65324;
inline constexpr int SFileNotFoundOnDiskId = 65325;

// The dialog texts themselves (placeholders %s / %d as listed).
inline constexpr std::string_view SConfirmOverwrite = "Overwrite file \"%s\" with \"%s\"";
inline constexpr std::string_view SPasswordCaption = "Password for \"%s\"";
inline constexpr std::string_view SEnterPassword = "Enter password: ";
inline constexpr std::string_view SInsertBlankDisk = "Please insert a blank disk #%d";
inline constexpr std::string_view SInsertFirstDisk = "Please insert the first disk";
inline constexpr std::string_view SInsertLastDisk = "Please insert the last disk";
inline constexpr std::string_view SInsertDisk = "Please insert disk #%d";
inline constexpr std::string_view SDiskFull =
    "Disk is full. Required free space: %d bytes, but available only: %d bytes. "
    "Clean the disk or find another blank disk";
inline constexpr std::string_view SProcessFileFailure =
    "%s. File processing error, possibly disk is full";
inline constexpr std::string_view SFileNotFoundOnDisk =
    "File '%s' not found on inserted disk. Please insert last disk with required file";

// Dialog text by identifier; empty for an unknown identifier.
std::string_view ZipDialogText(int id);

// Message of the plain exception for a mask with too many '*' runs
// (%s the mask, %d the position).
inline constexpr std::string_view SInvalidMask = "'%s' is an invalid mask at (%d)";
// Message of the plain exception when SpanningMode is set on an open archive.
inline constexpr std::string_view SSpanningModeOnOpen = "Cannot set spanning mode on open archive";

}  // namespace archiver
