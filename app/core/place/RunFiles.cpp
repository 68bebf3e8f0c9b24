/*
 * Manages the files a run makes on disk, tying their removal to object lifetime. TRunFolder owns a
 * uniquely named scratch folder, and TVolumeOutput owns the temporaries of one volume until
 * Release makes it forget them. The .jar temporary is created by the TVolumeOutput constructor and
 * must exist before CopyTemplate fills it. What a killed run could not remove is recognised later
 * by the form of its name and deleted by the two RemoveLeftover functions. Failures to create or
 * write are thrown as EBookFileError, while failures to delete are passed over.
 */
#include "app/core/place/RunFiles.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/TextBuffers.h"
#include "archiver/ZipCommitJournal.h"
#include "platform/FileSystem.h"
#include "platform/FsPath.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

constexpr std::string_view kRunFolderPrefix = "run-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kUniqueLength = 6;  // the XXXXXX of mkdtemp and mkstemps

// Checks the prefix and the length alone, 4 + 6 = 10 characters; which characters the last six are
// is not looked at.
bool IsRunFolderName(std::string_view name) {
  return name.size() == kRunFolderPrefix.size() + kUniqueLength && name.substr(0, kRunFolderPrefix.size()) == kRunFolderPrefix;
}


// Creates a new empty file "<folder>/<prefix>XXXXXX.tmp" with the mode any
// new file gets (mkstemps would make it private, and the finished .jar is
// this very file, which a web server must be able to read); EBookFileError
// naming the folder when it cannot.
std::string CreateTemporary(const std::string& folder, const std::string& prefix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the terminating zero: 63 - 2 = 61 is the index of
  // the last character, '9'.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  int error = EEXIST;
  // Another name is tried only when the last one was taken. Any other error, such as a missing
  // folder, ends the loop at once, and after 100 taken names the error thrown is still EEXIST.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string unique(kUniqueLength, ' ');
    for (char& c : unique) c = kLetters[pick(random)];
    const std::string path = platform::JoinPath(folder, prefix + unique + std::string(kTempSuffix));
    if (platform::TSystemFile::Open(path, platform::TFileOpen::CreateNew, error).IsOpen()) return path;
  }
  throw EBookFileError(folder, "не удалось создать временный файл в папке «" + platform::ShownPath(folder) + "»: " + SystemReason(error), error);
}

// Clears the path as well, so a second call does nothing. Errors are dropped because the
// destructor of TVolumeOutput calls this and must not throw.
void Remove(std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(platform::FsPath(path), ignored);
  path.clear();
}

}  // namespace

// ".NAME.jar.XXXXXX.tmp" or ".NAME.jad.XXXXXX.tmp", NAME not empty.
bool IsMidletTemporaryName(std::string_view name) {
  // The tail is 5 + 6 + 4 = 15 characters, so the shortest name accepted has 17, as in
  // ".a.jar.XXXXXX.tmp". The length test comes first because the substr positions below would
  // otherwise wrap below zero.
  constexpr size_t kTail = 5 + kUniqueLength + 4;  // ".jar." + XXXXXX + ".tmp"
  if (name.size() < 2 + kTail || name.front() != '.') return false;
  if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
  const std::string_view kind = name.substr(name.size() - kTail, 5);
  return kind == ".jar." || kind == ".jad.";
}

void ClearVolumeFiles(const std::string& folder) {
  // The thread's hold may belong to another folder, and then it is left alone. The comparison adds
  // the trailing delimiter because Folder() is compared in that form.
  if (TFileHold* hold = TFileHold::Active(); hold && hold->Folder() == platform::IncludeTrailingPathDelimiter(folder))
    hold->Clear();
  for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(folder, "*.*"), platform::faFilesOnly))
    platform::DeleteFile(platform::JoinPath(folder, found.Name));
}

void RemoveLeftoverRunFolders(const std::string& tempParent) {
  std::error_code error;
  // Only folders of the run-XXXXXX form are a run's; anything else in Temp/
  // is somebody's and stays as it is.
  for (const auto& entry : std::filesystem::directory_iterator(platform::FsPath(tempParent), error)) {
    const std::string name = platform::FsUtf8(entry.path().filename());
    std::error_code ignored;
    // is_directory follows symbolic links, so a link to a folder passes it; the second test leaves
    // such a link in place.
    if (IsRunFolderName(name) && entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

TRunFolder::TRunFolder(const std::string& tempParent) : parent_(tempParent) {
  // EEXIST is the usual case of a parent made by an earlier run. It is also what a plain file of
  // that name gives, which the DirectoryExists test below tells apart.
  if (int reason = 0; !platform::MakeFolder(parent_, reason) && reason != EEXIST) {
    throw EBookFileError(parent_, "не удалось создать папку «" + platform::ShownPath(parent_) + "»: " + SystemReason(reason), reason);
  }
  if (!platform::DirectoryExists(parent_)) {
    throw EBookFileError(parent_, "не удалось создать папку «" + platform::ShownPath(parent_) + "»: на её месте лежит файл");
  }
  int reason = 0;
  scratch_ = platform::MakeUniqueFolder(
      platform::JoinPath(parent_, std::string(kRunFolderPrefix) + std::string(kUniqueLength, 'X')), reason);
  if (scratch_.empty()) {
    throw EBookFileError(parent_, "не удалось создать рабочую папку в «" + platform::ShownPath(parent_) + "»: " + SystemReason(reason), reason);
  }
  path_ = platform::JoinPath(scratch_, "book");
  // A constructor that throws gets no destructor call, so the scratch folder made above has to be
  // removed here.
  if (!platform::MakeFolder(path_, reason)) {
    std::error_code ignored;
    std::filesystem::remove_all(platform::FsPath(scratch_), ignored);
    throw EBookFileError(path_, "не удалось создать папку «" + platform::ShownPath(path_) + "»: " + SystemReason(reason), reason);
  }
}

TRunFolder::~TRunFolder() {
  std::error_code ignored;
  // Removing scratch_ takes path_ with it, as the book folder lies inside.
  std::filesystem::remove_all(platform::FsPath(scratch_), ignored);
}

void CopyTemplate(const std::string& templatePath, const std::string& jarTemp, const std::string& jarPath) {
  int error = 0;
  platform::TSystemFile in = platform::TSystemFile::Open(templatePath, platform::TFileOpen::Read, error);
  if (!in.IsOpen()) {
    throw EBookFileError(templatePath, "не удалось прочитать шаблон читалки «" + platform::ShownPath(templatePath) + "»: " + SystemReason(error), error);
  }
  // WriteExisting relies on the temporary made earlier by TVolumeOutput. Errors on this side name
  // jarPath, the finished file, and not the temporary.
  platform::TSystemFile out = platform::TSystemFile::Open(jarTemp, platform::TFileOpen::WriteExisting, error);
  if (!out.IsOpen()) {
    throw EBookFileError(jarPath, "не удалось записать файл «" + platform::ShownPath(jarPath) + "»: " + SystemReason(error), error);
  }
  std::vector<char> block(1 << 16);
  int readError = 0, writeError = 0;
  for (;;) {
    const int64_t got = in.Read(block.data(), block.size(), readError);
    // Ends at the end of the template and on a read error alike; readError tells the two apart
    // after the loop.
    if (got <= 0) break;
    if (!out.WriteAll(block.data(), static_cast<size_t>(got), writeError)) break;
  }
  // Closed explicitly because a system may report a failed write only at close. An earlier write
  // error is kept, since it is the first cause.
  if (int closeError = 0; !out.Close(closeError) && writeError == 0) writeError = closeError;
  if (readError != 0) {
    throw EBookFileError(templatePath, "не удалось прочитать шаблон читалки «" + platform::ShownPath(templatePath) + "»: " + SystemReason(readError), readError);
  }
  if (writeError != 0) {
    throw EBookFileError(jarPath, "не удалось записать файл «" + platform::ShownPath(jarPath) + "»: " + SystemReason(writeError), writeError);
  }
}

void RemoveLeftoverTemporaries(const std::string& midletsDir, const std::set<std::string>& keep) {
  for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(midletsDir, ".*.tmp"), platform::faHidden)) {
    // The search pattern is only a first sieve; the name's form decides. Entries of keep are bare
    // file names without the folder.
    if (IsMidletTemporaryName(found.Name) && !keep.count(found.Name)) platform::DeleteFile(platform::JoinPath(midletsDir, found.Name));
  }
  // The archiver's marker of a commit into a temporary that a kill ended
  // (and its own temporary form): the temporary goes, and so does it.
  const std::string marker = archiver::TCommitJournal::MarkerPath("");
  // The marker path of an empty name is just what the archiver appends to an archive's path, so it
  // serves here as a suffix.
  for (const std::string& suffix : {marker, marker + ".tmp"}) {
    for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(midletsDir, ".*" + suffix), platform::faHidden)) {
      const std::string& name = found.Name;
      // With the suffix cut off, what remains must itself be a midlet temporary's name; markers
      // beside other archives are thus not touched.
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          IsMidletTemporaryName(std::string_view(name).substr(0, name.size() - suffix.size())))
        platform::DeleteFile(platform::JoinPath(midletsDir, name));
    }
  }
}

TVolumeOutput::TVolumeOutput(const std::string& midletsDir, const std::string& name)
    : folder_(midletsDir), name_(name), jarPath_(platform::JoinPath(midletsDir, name + ".jar")), jadPath_(platform::JoinPath(midletsDir, name + ".jad")) {
  // Only the .jar temporary is made here; jadTemp_ stays empty until WriteDescriptor, and the
  // destructor skips an empty path.
  jarTemp_ = CreateTemporary(folder_, "." + name + ".jar.");
}

TVolumeOutput::~TVolumeOutput() {
  Remove(jarTemp_);
  Remove(jadTemp_);
}

void TVolumeOutput::WriteDescriptor(const std::string& text) {
  // A second call writes to the same temporary instead of leaving the first one behind.
  if (jadTemp_.empty()) jadTemp_ = CreateTemporary(folder_, "." + name_ + ".jad.");
  try {
    WriteBookFile(jadTemp_, text);
  } catch (const EBookFileError& error) {
    // The line names the descriptor the user will look for, not its temporary.
    throw EBookFileError(jadPath_, "не удалось записать файл «" + platform::ShownPath(jadPath_) + "»: " + SystemReason(error.Error()),
                         error.Error());
  }
}

// Forgetting the paths is what disarms the destructor. JarTemp() and JadTemp() are empty from here
// on, so a caller that still needs them has to copy them first.
void TVolumeOutput::Release() {
  jarTemp_.clear();
  jadTemp_.clear();
}

}  // namespace book
