// The files a run keeps apart from everything else, so that a run packs only
// what it wrote itself and a finished midlet is never replaced by a broken
// one:
//  - the run's own folder below Temp/ (Temp/run-XXXXXX), made fresh for each
//    run; a volume's pages, index, name file and manifest are written into
//    its subfolder book/ and packed from there, the archiver's commit keeps
//    its tail file beside it, and nothing that lay in Temp/ before is ever
//    packed or deleted, but for the folders that interrupted runs left;
//  - the temporaries in Midlets/ (.NAME.jar.XXXXXX.tmp and .NAME.jad.XXXXXX.tmp)
//    that become NAME.jar and NAME.jad by a rename once both are complete.
// Both rely on the work folder's lock (platform::TFolderLock): while a run
// holds it, whatever these names leave behind belongs to no running run.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace book {

// The run's own folder. Files written directly into Path() are one volume's
// and are deleted between volumes; its subfolders stay for the whole run
// (and are packed into every volume). ScratchPath() holds Path() and the
// run's files that are never packed. Everything goes when the object does.
class TRunFolder {
 public:
  // Creates tempParent (when missing) and a new run folder in it. Throws
  // EBookFileError with the system's reason when it cannot. What other run
  // folders lie in tempParent, and tempParent itself, are the work folder's
  // holder's (TWorkFolder).
  explicit TRunFolder(const std::string& tempParent);
  // Removes the run folder and everything below it. Never throws.
  ~TRunFolder();
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& ScratchPath() const { return scratch_; }

 private:
  std::string parent_;
  std::string scratch_;
  std::string path_;
};

// Copies the template reader to a volume's .jar temporary; EBookFileError
// with the system's reason, naming the file that failed.
void CopyTemplate(const std::string& templatePath, const std::string& jarTemp, const std::string& jarPath);

// Deletes every file directly in folder (and what the thread's hold keeps
// there); subfolders and their files stay. Between volumes.
void ClearVolumeFiles(const std::string& folder);

// Deletes the run folders that interrupted runs left in tempParent.
void RemoveLeftoverRunFolders(const std::string& tempParent);

// Deletes the midlet temporaries that interrupted runs left in midletsDir,
// but for the names in keep (those a journal still names, see TVolumeSet).
// Finished midlets and every other file stay.
void RemoveLeftoverTemporaries(const std::string& midletsDir, const std::set<std::string>& keep = {});

// The .jar and .jad of one volume while they are made. Both are written
// under temporary names in the folder of the finished files; the run's set
// (TVolumeSet) puts them in place together with the other volumes, and
// until then NAME.jar and NAME.jad are what they were.
class TVolumeOutput {
 public:
  // Creates the .jar temporary (empty) in midletsDir. Throws EBookFileError
  // with the system's reason.
  TVolumeOutput(const std::string& midletsDir, const std::string& name);
  // Removes the temporaries that were not put in place. Never throws.
  ~TVolumeOutput();
  TVolumeOutput(const TVolumeOutput&) = delete;
  TVolumeOutput& operator=(const TVolumeOutput&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& JarPath() const { return jarPath_; }  // the finished names
  const std::string& JadPath() const { return jadPath_; }
  const std::string& JarTemp() const { return jarTemp_; }  // where the archive is built
  const std::string& JadTemp() const { return jadTemp_; }  // empty until written

  // Writes the descriptor text under its temporary name (not flushed: the
  // set flushes all its files at once).
  void WriteDescriptor(const std::string& text);
  // The temporaries are in place (or named in a journal that will put them
  // there): the destructor leaves them.
  void Release();

 private:
  std::string folder_;
  std::string name_;
  std::string jarPath_;
  std::string jadPath_;
  std::string jarTemp_;
  std::string jadTemp_;
};

// Whether name is of the form of a midlet temporary (.NAME.jar.XXXXXX.tmp,
// .NAME.jad.XXXXXX.tmp).
bool IsMidletTemporaryName(std::string_view name);

}  // namespace book
