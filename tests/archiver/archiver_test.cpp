// The archive component itself: construction values, the level/mode
// mapping, the version text, opening (write probe, read-only fallback and
// its errors), closing a new archive, update batches and the default event
// handlers.
#include "archiver/ZipArchiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>

#include "archiver/ZipExcept.h"
#include "platform/FileSystem.h"
#include "platform/Prompt.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

// Opens the component's protected parts to the tests.
class TTestArchiver : public TZipArchiver {
 public:
  using TZipBaseArchiver::CurrentDir;
  using TZipBaseArchiver::DoConfirmOverwrite;
  using TZipBaseArchiver::DoPassword;
  using TZipBaseArchiver::DoProcessFileFailure;
  using TZipBaseArchiver::DoRequestBlankVolume;
  using TZipBaseArchiver::FMethod;
  using TZipBaseArchiver::FOpenDamaged;
  using TZipBaseArchiver::OpenArchive;
  using TZipBaseArchiver::StreamMode;
};

// Derives from TZipBaseArchiver directly, unlike TTestArchiver, so FMethod can be read without a
// TZipArchiver constructor having set it first.
class TBaseOnly : public TZipBaseArchiver {
 public:
  using TZipBaseArchiver::FMethod;
};

// Runs f and returns the native error of the EZipException it raises
// (-1 when it raises none), keeping the message in *message.
template <typename F>
int NativeErrorOf(F f, std::string* message = nullptr) {
  // Only EZipException is turned into a number. Another exception, such as the platform's
  // EStreamError, passes through and fails the calling test, which is why those cases use
  // EXPECT_THROW instead.
  try {
    f();
  } catch (const EZipException& e) {
    // Callers that check only the number pass no string. When f raises nothing, *message keeps
    // what it held before.
    if (message) *message = e.what();
    return e.NativeError();
  }
  return -1;
}

// A small archive made by Python's zipfile: two deflated entries.
std::string MakePythonArchive(const TempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  // The path reaches the script as sys.argv[1], so it needs no quoting inside the Python source.
  // The order of the two writestr calls fixes the order of the entries: a.txt is item 0 and
  // sub/b.txt item 1 wherever a test lists the archive.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('a.txt', 'alpha ' * 50)\n"
      "    z.writestr('sub/b.txt', 'beta')\n";
  auto result = testsupport::RunPython(script, {path});
  // Throwing here ends the test with Python's own output, instead of letting it go on and fail
  // later over a file that was not made.
  if (result.ExitCode != 0) throw std::runtime_error("python: " + result.Output);
  return path;
}

// What Close must leave of an archive without entries: 22 bytes, compared as a whole, so a single
// extra or missing byte fails the tests that use it.
const std::vector<uint8_t> kEmptyZip = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};

TEST(ArchiverProperties, ConstructionValues) {
  TTestArchiver zip;
  EXPECT_EQ(zip.Name(), "");
  EXPECT_FALSE(zip.ExtractCorruptedFiles());
  // Level, mode and method have to agree from the start: clFastest, 1 and 8 form one row of the
  // mapping that LevelSetsModeAndMethod checks.
  EXPECT_EQ(zip.CompressionLevel(), TZipCompressionLevel::clFastest);
  EXPECT_EQ(zip.CompressionMode(), 1);
  EXPECT_EQ(zip.FMethod, 8);
  EXPECT_EQ(zip.Password(), "");
  EXPECT_EQ(zip.FileName(), "");
  EXPECT_EQ(zip.BaseDir(), "");
  EXPECT_EQ(zip.TempDir(), "");
  EXPECT_EQ(zip.SpanningMode(), TZipSpanningMode::smNone);
  EXPECT_EQ(zip.SFXStub(), "");
  EXPECT_TRUE(zip.FileMasks().empty());
  EXPECT_TRUE(zip.ExclusionMasks().empty());
  EXPECT_TRUE(zip.NoCompressionMasks().empty());
  EXPECT_FALSE(zip.InMemory());
  EXPECT_EQ(zip.Zip64Mode(), TZip64Mode::zmDisabled);
  // On by default, which is why the last row of OpenErrors gets as far as error 35 without setting
  // it, while the row before must turn it off to get 48.
  EXPECT_TRUE(zip.FOpenDamaged);
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.BatchLevel(), 0);
  EXPECT_FALSE(zip.OnFileProgress);
  EXPECT_FALSE(zip.OnProcessFileFailure);

  const TZipOptions& o = zip.Options();
  EXPECT_TRUE(o.Recurse());
  EXPECT_EQ(o.StorePath(), TZipStorePathMode::spRelativePath);
  EXPECT_EQ(o.ShareMode(), TZipFileShareMode::smShareDenyNone);
  EXPECT_EQ(o.OverwriteMode(), TZipOverwriteMode::omAlways);
  EXPECT_TRUE(o.CreateDirs());
  EXPECT_TRUE(o.ReplaceReadOnly());
  EXPECT_TRUE(o.SetAttributes());
  EXPECT_EQ(o.SearchAttr(), 10431);
  EXPECT_TRUE(o.FlushBuffers());
  EXPECT_TRUE(o.OEMFileNames());

  const TZipSpanningOptions& s = zip.SpanningOptions();
  EXPECT_TRUE(s.AdvancedNaming());
  EXPECT_EQ(s.FirstVolumeSize(), 0);
  EXPECT_EQ(s.VolumeSize(), TZipVolumeSize::vsAutoDetect);
  EXPECT_EQ(s.CustomVolumeSize(), 0);

  // The base component has no method of its own.
  TBaseOnly base;
  // The base already has mode 1 but not the method that goes with it, so the 8 seen above comes
  // from TZipArchiver and not from the mode's starting value.
  EXPECT_EQ(base.FMethod, 0xFFFF);
  EXPECT_EQ(base.CompressionMode(), 1);
}

TEST(ArchiverProperties, OptionObjectsAssignAndClamp) {
  TZipOptions source;
  // Each value set here differs from the one ConstructionValues expects, so a field that
  // SetOptions failed to copy would show its default below.
  source.SetRecurse(false);
  source.SetStorePath(TZipStorePathMode::spNoPath);
  source.SetOverwriteMode(TZipOverwriteMode::omIfNewer);
  source.SetSearchAttr(7);
  source.SetFlushBuffers(false);
  source.SetOEMFileNames(false);
  TZipArchiver zip;
  zip.SetOptions(source);
  EXPECT_FALSE(zip.Options().Recurse());
  EXPECT_EQ(zip.Options().StorePath(), TZipStorePathMode::spNoPath);
  EXPECT_EQ(zip.Options().OverwriteMode(), TZipOverwriteMode::omIfNewer);
  EXPECT_EQ(zip.Options().SearchAttr(), 7);
  EXPECT_FALSE(zip.Options().FlushBuffers());
  EXPECT_FALSE(zip.Options().OEMFileNames());

  TZipSpanningOptions spanning;
  // The setter raises small sizes to 65536: 1000 becomes 65536, while 65537 is kept as it is, so
  // the size is not rounded to a multiple either. The limit lies in the setter alone, as a new
  // object starts with 0.
  spanning.SetCustomVolumeSize(1000);
  EXPECT_EQ(spanning.CustomVolumeSize(), 65536);
  spanning.SetCustomVolumeSize(65537);
  EXPECT_EQ(spanning.CustomVolumeSize(), 65537);
  spanning.SetAdvancedNaming(false);
  spanning.SetVolumeSize(TZipVolumeSize::vs650MB);
  zip.SetSpanningOptions(spanning);
  EXPECT_FALSE(zip.SpanningOptions().AdvancedNaming());
  EXPECT_EQ(zip.SpanningOptions().VolumeSize(), TZipVolumeSize::vs650MB);
  EXPECT_EQ(zip.SpanningOptions().CustomVolumeSize(), 65537);

  // The mask setters copy the lines.
  std::vector<std::string> masks = {"*.png", "*.jpg"};
  zip.SetNoCompressionMasks(masks);
  masks.clear();
  EXPECT_EQ(zip.NoCompressionMasks(), (std::vector<std::string>{"*.png", "*.jpg"}));
}

TEST(ArchiverProperties, LevelSetsModeAndMethod) {
  struct Row {
    TZipCompressionLevel level;
    int mode;
    int method;
  };
  const Row rows[] = {{TZipCompressionLevel::clNone, 0, 0},
                      {TZipCompressionLevel::clFastest, 1, 8},
                      {TZipCompressionLevel::clNormal, 6, 8},
                      {TZipCompressionLevel::clMax, 9, 8}};
  TTestArchiver zip;
  for (const Row& row : rows) {
    // One archiver goes through all the rows, so each call must overwrite what the last one left:
    // clNone sets the method to 0, and clFastest after it has to bring back 8.
    zip.SetCompressionLevel(row.level);
    EXPECT_EQ(zip.CompressionMode(), row.mode) << static_cast<int>(row.level);
    EXPECT_EQ(zip.CompressionLevel(), row.level);
    EXPECT_EQ(zip.FMethod, row.method) << static_cast<int>(row.level);
  }
}

TEST(ArchiverProperties, ModeSetsLevelAndMethod) {
  // Indexed by mode: 0 is clNone, 1 to 3 clFastest, 4 to 6 clNormal and 7 to 9 clMax. The mapping
  // does not run back to the same number: setting mode 4 reports clNormal and keeps 4, but setting
  // clNormal gives mode 6.
  const TZipCompressionLevel levels[10] = {
      TZipCompressionLevel::clNone,    TZipCompressionLevel::clFastest, TZipCompressionLevel::clFastest,
      TZipCompressionLevel::clFastest, TZipCompressionLevel::clNormal,  TZipCompressionLevel::clNormal,
      TZipCompressionLevel::clNormal,  TZipCompressionLevel::clMax,     TZipCompressionLevel::clMax,
      TZipCompressionLevel::clMax};
  TTestArchiver zip;
  for (int mode = 0; mode <= 9; ++mode) {
    zip.SetCompressionMode(mode);
    EXPECT_EQ(zip.CompressionMode(), mode);
    EXPECT_EQ(zip.CompressionLevel(), levels[mode]) << mode;
    EXPECT_EQ(zip.FMethod, mode == 0 ? 0 : 8) << mode;
  }
}

TEST(ArchiverProperties, ModeAboveNineIsNativeError5AndChangesNothing) {
  TTestArchiver zip;
  zip.SetName("ZipF");
  // Mode 5 differs from the construction value 1, so the checks after the refused call can tell an
  // unchanged mode from one reset to its default.
  zip.SetCompressionMode(5);
  std::string message;
  // The message is built from the component's name, the text and the native error padded to five
  // digits, so 5 is shown as 00005. The range check must come before any assignment, since mode,
  // level and method all have to survive.
  EXPECT_EQ(NativeErrorOf([&] { zip.SetCompressionMode(10); }, &message), 5);
  EXPECT_EQ(message, "ZipF: Invalid compression mode. Mode must be in [0-9] range - Native error: 00005");
  EXPECT_EQ(zip.CompressionMode(), 5);
  EXPECT_EQ(zip.CompressionLevel(), TZipCompressionLevel::clNormal);
  EXPECT_EQ(zip.FMethod, 8);
}

TEST(ArchiverProperties, CurrentVersionIgnoresLocaleAndWrites) {
  TZipArchiver zip;
  // The space at the end belongs to the text. The setter accepts a value and drops it, so the
  // version reads the same before and after.
  EXPECT_EQ(zip.CurrentVersion(), "2.68 ");
  zip.SetCurrentVersion("9.99");
  EXPECT_EQ(zip.CurrentVersion(), "2.68 ");

  // A C++ global locale with a decimal comma.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale takes ownership of the new facet and deletes it with its last user. A locale
  // combined this way has no name, so std::locale::global leaves the C locale as it was; that is
  // why the C side needs its own check below.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
  EXPECT_EQ(zip.CurrentVersion(), "2.68 ");
  // The global locale belongs to the whole process, so it is put back before anything else formats
  // a number.
  std::locale::global(saved);

  // A C locale with a decimal comma, built for the test.
  TempDir dir;
  testsupport::WriteFile(dir / "comma.def",
                         "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
  // The output folder must carry the same name that setlocale asks for below, because LOCPATH is
  // searched by locale name. The exit code is not looked at here: a locale that could not be built
  // shows up as a null from setlocale.
  testsupport::Run("localedef -c -f UTF-8 -i " + ShellQuote(dir / "comma.def") + " " + ShellQuote(dir / "xx_XX.UTF-8"));
  const char* oldLocpath = std::getenv("LOCPATH");
  // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards
  // oldLocpath serves only to tell a variable that was unset from one that was set but empty.
  const std::string savedLocpath = oldLocpath ? oldLocpath : "";
  setenv("LOCPATH", dir.Path().c_str(), 1);
  // With a null argument setlocale only reports the current setting. The text is copied at once,
  // since a later setlocale call may overwrite it.
  const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
  const bool haveComma = std::setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
  // The version is read while the comma locale is active but compared only after the locale and
  // LOCPATH are restored, because GTEST_SKIP returns from the test and would otherwise leave both
  // changed for the tests that follow.
  const std::string version = zip.CurrentVersion();
  std::setlocale(LC_NUMERIC, savedNumeric.c_str());
  if (oldLocpath)
    setenv("LOCPATH", savedLocpath.c_str(), 1);
  else
    unsetenv("LOCPATH");
  if (!haveComma) GTEST_SKIP() << "no locale with a decimal comma could be made";
  EXPECT_EQ(version, "2.68 ");
}

TEST(ArchiverOpen, NewArchiveClosedAtOnceIsTheEmptyZip) {
  TempDir dir;
  const std::string path = dir / "new.zip";
  TZipArchiver zip;
  zip.SetFileName(path);
  zip.Open();
  EXPECT_TRUE(zip.IsOpen());
  // Open makes the file at once but writes nothing into it; the 22 bytes of kEmptyZip appear at
  // Close.
  EXPECT_TRUE(ReadFileBytes(path).empty());
  zip.Close();
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(ReadFileBytes(path), kEmptyZip);

  // unzip -t calls an empty archive a warning; the other readers accept it.
  const std::string problems = testsupport::CheckArchive(path);
  EXPECT_EQ(problems.find("python"), std::string::npos) << problems;
  // An empty text means that no reader complained. If there is one, it must be the known warning
  // about an empty archive.
  if (!problems.empty()) {
    EXPECT_NE(problems.find("zipfile is empty"), std::string::npos) << problems;
  }
  EXPECT_EQ(testsupport::Run("jar tf " + ShellQuote(path)).ExitCode, 0);
  EXPECT_TRUE(testsupport::ReadArchiveWithPython(path).empty());
}

TEST(ArchiverOpen, ExistingArchiveIsListedAndFiresAfterOpen) {
  TempDir dir;
  const std::string path = MakePythonArchive(dir, "a.zip");
  TTestArchiver zip;
  int opened = 0;
  zip.AfterOpen = [&](TZipBaseArchiver& sender) {
    // Compared by address, so the handler is shown to get the component itself and not a copy.
    EXPECT_EQ(&sender, &zip);
    ++opened;
  };
  zip.SetFileName(path);
  zip.SetOpen(true);
  EXPECT_EQ(opened, 1);
  // The write probe succeeded, as no other handle holds the file. The held-file test below expects
  // stReadOnly for an archive made the same way.
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadWrite);
  ASSERT_EQ(zip.CurrentDir().Count(), 2);
  EXPECT_EQ(zip.CurrentDir().ItemPtr(0).Name, "a.txt");
  EXPECT_EQ(zip.CurrentDir().ItemPtr(1).Name, "sub/b.txt");
  zip.SetOpen(false);
  EXPECT_FALSE(zip.IsOpen());
}

// A file another handle holds for writing cannot be written here: the probe
// fails, the archive opens read-only and the first batch is refused.
TEST(ArchiverOpen, ProbeFailsWhileAnotherHandleHoldsTheFile) {
  TempDir dir;
  const std::string path = MakePythonArchive(dir, "held.zip");
  const auto before = ReadFileBytes(path);
  // The holder keeps others from writing but lets them read, so the directory can still be listed.
  // It lives to the end of the test, past the last comparison of the bytes.
  platform::TFileStream holder(path, platform::TFileMode::fmOpenReadWriteDenyWrite);

  TTestArchiver zip;
  zip.SetName("ZipF");
  zip.SetFileName(path);
  zip.Open();
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadOnly);
  EXPECT_EQ(zip.CurrentDir().Count(), 2);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { zip.BeginUpdate(); }, &message), 32);
  EXPECT_EQ(message, "ZipF: File is open in read-only mode - Native error: 00032");
  // The refused BeginUpdate must not count as a level, so the caller owes no EndUpdate and Close
  // has no batch to commit.
  EXPECT_EQ(zip.BatchLevel(), 0);
  zip.Close();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(ArchiverOpen, ReadOnlyFileOpensReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file; the held-file test covers the probe";
  TempDir dir;
  const std::string path = MakePythonArchive(dir, "ro.zip");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const auto before = ReadFileBytes(path);
  TTestArchiver zip;
  zip.SetFileName(path);
  zip.Open();
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadOnly);
  // The same refusal as for a held file: what counts is the mode the archive was opened in, not
  // the reason for it.
  EXPECT_EQ(NativeErrorOf([&] { zip.BeginUpdate(); }), 32);
  zip.Close();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(ArchiverOpen, OpeningTheOpenFileAgainFallsBackToReadOnly) {
  TempDir dir;
  const std::string path = MakePythonArchive(dir, "twice.zip");
  TTestArchiver zip;
  zip.SetFileName(path);
  zip.Open();
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadWrite);
  // Nobody else has the file, so the read-only result comes from the component's own hold: the
  // first Open is still in force when the second one probes. The count of 2 afterwards, not 4,
  // shows that the directory is read afresh and not added to.
  zip.Open();
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadOnly);
  EXPECT_EQ(zip.CurrentDir().Count(), 2);
}

// A new archive is held for writing from the moment it is made, like an
// opened one: no other handle may write it meanwhile.
TEST(ArchiverOpen, NewArchiveDeniesOtherWriters) {
  TempDir dir;
  const std::string path = dir / "new.zip";
  TTestArchiver zip;
  zip.SetFileName(path);
  zip.Open();
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stCreate);
  // Two ways of writing are tried, opening the existing file and creating it anew, since a refusal
  // of one would not prove a refusal of the other.
  EXPECT_THROW(platform::TFileStream(path, platform::TFileMode::fmOpenReadWriteDenyWrite), platform::EStreamError);
  EXPECT_THROW(platform::TFileStream(path, platform::TFileMode::fmCreate), platform::EStreamError);
  zip.Close();
  EXPECT_EQ(ReadFileBytes(path), kEmptyZip);
}

TEST(ArchiverOpen, OpenErrors) {
  TempDir dir;
  const std::string archive = MakePythonArchive(dir, "ok.zip");
  // A hundred equal letters contain no ZIP signature, so neither a directory nor a local header
  // can be found. Both damaged-archive rows use this file: error 48 when the search for entries is
  // switched off, 35 when it runs and finds none.
  testsupport::WriteFile(dir / "garbage.bin", std::string(100, 'x'));

  struct Row {
    const char* what;
    std::function<void(TTestArchiver&)> run;
    int nativeError;
  };
  // A path ending in a slash has no file part, so Open takes the name as blank. The missing file
  // goes to OpenArchive directly, because Open would create it as a new archive and raise no error
  // 12. The lambdas capture dir and archive by reference; both outlive the loop.
  const Row rows[] = {
      {"Open, blank name", [&](TTestArchiver& z) { z.SetFileName(dir.Path() + "/"); z.Open(); }, 9},
      {"OpenArchive, blank name",
       [&](TTestArchiver& z) { z.SetFileName(""); z.OpenArchive(TZipStreamMode::stReadWrite); }, 10},
      {"OpenArchive, missing file",
       [&](TTestArchiver& z) { z.SetFileName(dir / "missing.zip"); z.OpenArchive(TZipStreamMode::stReadWrite); }, 12},
      {"OpenArchive, in memory not created",
       [&](TTestArchiver& z) {
         // The named file exists on disk, yet that does not help: with the in-memory setting on,
         // there is no archive in memory to open until one has been created.
         z.SetFileName(archive);
         z.SetInMemory(true);
         z.OpenArchive(TZipStreamMode::stReadOnly);
       },
       28},
      {"damaged archive with damaged opens off",
       [&](TTestArchiver& z) {
         z.FOpenDamaged = false;
         z.SetFileName(dir / "garbage.bin");
         z.Open();
       },
       48},
      {"damaged archive rebuilt, but no local header",
       [&](TTestArchiver& z) { z.SetFileName(dir / "garbage.bin"); z.Open(); }, 35},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh archiver, so a setting such as FOpenDamaged or InMemory cannot leak
    // into the next one.
    TTestArchiver zip;
    zip.SetName("ZipF");
    EXPECT_EQ(NativeErrorOf([&] { row.run(zip); }), row.nativeError) << row.what;
    EXPECT_FALSE(zip.IsOpen()) << row.what;
  }
  // Error 12 must be raised without creating the file as a side effect.
  EXPECT_FALSE(platform::FileExists(dir / "missing.zip"));

  // The platform's stream error passes through and the component stays closed.
  TTestArchiver zip;
  zip.SetFileName(dir / "no-such-folder/x.zip");
  EXPECT_THROW(zip.Open(), platform::EStreamError);
  EXPECT_FALSE(zip.IsOpen());
}

TEST(ArchiverOpen, ChecksAndSpanningSetter) {
  TempDir dir;
  TTestArchiver zip;
  zip.SetName("ZipF");
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { zip.CheckOpen(); }, &message), 13);
  EXPECT_EQ(message, "ZipF: Archive is not open - Native error: 00013");
  EXPECT_NO_THROW(zip.Close());  // never opened: nothing happens

  // The spanning mode has to be chosen before Open; the setter refuses a change until the archive
  // is closed again.
  zip.SetSpanningMode(TZipSpanningMode::smSpanning);
  zip.SetFileName(dir / "span.zip");
  zip.Open();
  EXPECT_NO_THROW(zip.CheckOpen());
  try {
    zip.SetSpanningMode(TZipSpanningMode::smNone);
    // Records a failure without leaving the test, so the remaining checks still run.
    ADD_FAILURE() << "setting the spanning mode on an open archive succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot set spanning mode on open archive");
  }
  EXPECT_NO_THROW(zip.CheckNotMultiVolume());  // no items yet
  // Puts an entry straight into the directory without adding a file, which is enough to make the
  // check raise error 52. No data stands behind it, so it is taken out again before Close.
  zip.CurrentDir().SetCount(1);
  zip.CurrentDir().SetItemName(0, "x");
  EXPECT_EQ(NativeErrorOf([&] { zip.CheckNotMultiVolume(); }), 52);
  zip.CurrentDir().SetCount(0);
  zip.Close();
  zip.SetSpanningMode(TZipSpanningMode::smNone);
  EXPECT_EQ(zip.SpanningMode(), TZipSpanningMode::smNone);
}

TEST(ArchiverUpdate, NestedUpdatesCommitOnceAndKeepTheFile) {
  TempDir dir;
  const std::string path = MakePythonArchive(dir, "nest.zip");
  const auto before = ReadFileBytes(path);
  TTestArchiver zip;
  int commits = 0;
  // A commit reports ppStart once, so counting that phase counts commits. The operation is
  // poNothing because the batch holds no additions or other work.
  zip.OnOverallProgress = [&](TZipBaseArchiver&, double, TZipProcessOperation operation,
                              TZipProgressPhase phase, bool&) {
    if (phase == TZipProgressPhase::ppStart) {
      ++commits;
      EXPECT_EQ(operation, TZipProcessOperation::poNothing);
    }
  };
  zip.SetFileName(path);
  zip.BeginUpdate();  // opens on demand
  EXPECT_TRUE(zip.IsOpen());
  zip.BeginUpdate();
  EXPECT_EQ(zip.BatchLevel(), 2);
  // Only the EndUpdate that brings the level from 1 to 0 commits. This one goes from 2 to 1 and
  // must leave the file alone.
  zip.EndUpdate();
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(zip.BatchLevel(), 1);
  zip.EndUpdate();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(zip.BatchLevel(), 0);
  zip.EndUpdate();  // outside a batch: nothing
  EXPECT_EQ(commits, 1);
  zip.Close();
  // Nothing was pending: the directory was written again where it stood.
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(ArchiverUpdate, OpenCommitsThePendingBatchOfTheArchiveOpenBefore) {
  TempDir dir;
  const std::string first = MakePythonArchive(dir, "first.zip");
  const std::string second = MakePythonArchive(dir, "second.zip");
  TTestArchiver zip;
  int commits = 0;
  // The comparison adds 1 for ppEnd and 0 for any other phase, so here a commit counts only once
  // it has finished.
  zip.OnOverallProgress = [&](TZipBaseArchiver&, double, TZipProcessOperation, TZipProgressPhase phase,
                              bool&) { commits += phase == TZipProgressPhase::ppEnd; };
  zip.SetFileName(first);
  zip.BeginUpdate();
  // Changing the name does not close the archive in use, so the batch begun on the first file is
  // still pending when the second is opened. Its level must not carry over: BatchLevel is 0
  // afterwards, not 1.
  zip.SetFileName(second);
  zip.Open();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(zip.BatchLevel(), 0);
  EXPECT_EQ(zip.StreamMode(), TZipStreamMode::stReadWrite);
  // The first file was let go: another handle may take it for writing.
  EXPECT_NO_THROW(platform::TFileStream(first, platform::TFileMode::fmOpenReadWriteDenyWrite));
}

TEST(ArchiverUpdate, InMemoryArchiveGoesToItsFileWhenSwitchedOff) {
  TempDir dir;
  const std::string path = dir / "mem.zip";
  TZipArchiver zip;
  zip.SetInMemory(true);
  zip.SetFileName(path);
  zip.Open();
  EXPECT_FALSE(platform::FileExists(path));
  // Switching the setting off while the archive is open is what creates the file; until then
  // nothing is on disk.
  zip.SetInMemory(false);
  EXPECT_TRUE(platform::FileExists(path));
  zip.Close();
  EXPECT_EQ(ReadFileBytes(path), kEmptyZip);

  TZipArchiver nameless;
  nameless.SetInMemory(true);
  // In memory an archive opens without a name, but switching to a file needs one. The refused
  // change leaves InMemory on, so the component does not claim a file it never had.
  nameless.Open();
  EXPECT_EQ(NativeErrorOf([&] { nameless.SetInMemory(false); }), 29);
  EXPECT_TRUE(nameless.InMemory());
}

TEST(ArchiverEvents, OverwriteQuestionAnswers) {
  struct Row {
    platform::TOverwriteAnswer answer;
    bool confirm;
    TZipOverwriteMode mode;
  };
  // The two answers "to all" also change the overwrite mode, so later files are settled without a
  // question. Yes and No apply to one file and leave omPrompt in place, and closing the question
  // counts as No for that file.
  const Row rows[] = {
      {platform::TOverwriteAnswer::Yes, true, TZipOverwriteMode::omPrompt},
      {platform::TOverwriteAnswer::No, false, TZipOverwriteMode::omPrompt},
      {platform::TOverwriteAnswer::NoToAll, false, TZipOverwriteMode::omNever},
      {platform::TOverwriteAnswer::YesToAll, true, TZipOverwriteMode::omAlways},
      {platform::TOverwriteAnswer::Closed, false, TZipOverwriteMode::omPrompt},
  };
  for (const Row& row : rows) {
    platform::TScriptedPrompt prompt;
    prompt.OverwriteAnswers.push_back(row.answer);
    // The guard installs the prompt for this pass of the loop and holds a pointer to it, so the
    // prompt must be declared first to outlive it.
    platform::TPromptGuard guard(&prompt);
    TTestArchiver zip;
    // The construction value is omAlways, which would make the YesToAll row pass even if the
    // answer changed nothing.
    zip.Options().SetOverwriteMode(TZipOverwriteMode::omPrompt);
    std::string dest = "Книга.txt";
    // Starts as the opposite of the expected answer, so a handler that leaves it untouched fails
    // the row.
    bool confirm = !row.confirm;
    zip.DoConfirmOverwrite("/books/kniga.txt", dest, confirm);
    EXPECT_EQ(confirm, row.confirm) << static_cast<int>(row.answer);
    EXPECT_EQ(zip.Options().OverwriteMode(), row.mode) << static_cast<int>(row.answer);
    ASSERT_EQ(prompt.Asked.size(), 1u);
    EXPECT_EQ(prompt.Asked[0], "Overwrite file \"Книга.txt\" with \"/books/kniga.txt\"");
  }

  // An assigned handler is asked instead.
  platform::TScriptedPrompt prompt;
  platform::TPromptGuard guard(&prompt);
  TTestArchiver zip;
  // The destination is passed by reference, so a handler can redirect the file as well as approve
  // it. The scripted prompt has no answers here, and its empty Asked list shows that it was never
  // consulted.
  zip.OnConfirmOverwrite = [](TZipBaseArchiver&, const std::string&, std::string& dest, bool& confirm) {
    dest = "other.txt";
    confirm = true;
  };
  std::string dest = "a.txt";
  bool confirm = false;
  zip.DoConfirmOverwrite("/a.txt", dest, confirm);
  EXPECT_TRUE(confirm);
  EXPECT_EQ(dest, "other.txt");
  EXPECT_TRUE(prompt.Asked.empty());
}

TEST(ArchiverEvents, FailureQuestionAnswers) {
  struct Row {
    platform::TFailureAnswer answer;
    TZipAction action;
  };
  const Row rows[] = {{platform::TFailureAnswer::Retry, TZipAction::uaRetry},
                      {platform::TFailureAnswer::Ignore, TZipAction::uaSkip},
                      {platform::TFailureAnswer::Abort, TZipAction::uaAbort}};
  for (const Row& row : rows) {
    platform::TScriptedPrompt prompt;
    prompt.FailureAnswers.push_back(row.answer);
    platform::TPromptGuard guard(&prompt);
    TTestArchiver zip;
    TZipAction action = TZipAction::uaSkip;
    zip.DoProcessFileFailure("/a.txt", TZipProcessOperation::poAdd, 33, 12, "ZipF: boom - Native error: 00033",
                             action);
    EXPECT_EQ(action, row.action) << static_cast<int>(row.answer);
    ASSERT_EQ(prompt.Asked.size(), 1u);
    // The question is the error's own message followed by a fixed text, so the user sees the
    // native error too.
    EXPECT_EQ(prompt.Asked[0], "ZipF: boom - Native error: 00033. File processing error, possibly disk is full");
  }

  // A given-up volume request aborts without asking.
  platform::TScriptedPrompt prompt;
  platform::TPromptGuard guard(&prompt);
  TTestArchiver zip;
  TZipAction action = TZipAction::uaSkip;
  // Differs from the rows above in its native error, 45 instead of 33, and this is decided before
  // the prompt is reached. The action starts as uaSkip, so the abort must come from the call.
  zip.DoProcessFileFailure("/a.txt", TZipProcessOperation::poAdd, 45, 24, "x", action);
  EXPECT_EQ(action, TZipAction::uaAbort);
  EXPECT_TRUE(prompt.Asked.empty());

  // With no prompt installed nobody can answer: the batch is aborted.
  TTestArchiver quiet;
  action = TZipAction::uaSkip;
  quiet.DoProcessFileFailure("/a.txt", TZipProcessOperation::poAdd, 33, 12, "x", action);
  EXPECT_EQ(action, TZipAction::uaAbort);
}

TEST(ArchiverEvents, PasswordAndVolumeDefaults) {
  platform::TScriptedPrompt prompt;
  prompt.PasswordAnswers.push_back(std::string("secret"));
  // Answers are used in order. The first call gets the text, the second an empty optional, meaning
  // that no password was given, and so the entry is skipped.
  prompt.PasswordAnswers.push_back(std::nullopt);
  platform::TPromptGuard guard(&prompt);
  TTestArchiver zip;
  std::string password;
  bool skip = false;
  zip.DoPassword("a.txt", password, skip);
  EXPECT_EQ(password, "secret");
  EXPECT_FALSE(skip);
  zip.DoPassword("b.txt", password, skip);
  EXPECT_TRUE(skip);
  // The question does not name the entry, so both calls ask with the same text.
  EXPECT_EQ(prompt.Asked, (std::deque<std::string>{"Enter password: ", "Enter password: "}));

  std::string volume;
  // With no handler assigned there is nobody to supply a volume, so the default must turn this to
  // true to end the request.
  bool cancel = false;
  zip.DoRequestBlankVolume(2, volume, cancel);
  EXPECT_TRUE(cancel);
}

}  // namespace
}  // namespace archiver
