#include "app/core/place/VolumeSet.h"

#include <algorithm>
#include <map>
#include <cerrno>
#include <exception>
#include <optional>
#include <random>
#include <string_view>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/Midlet.h"
#include "app/core/pack/ParallelFor.h"
#include "app/core/MidletName.h"
#include "app/core/place/SetJournal.h"
#include "app/core/TextBuffers.h"
#include "app/core/run/RunFault.h"
#include "archiver/ZipParallel.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

// Journals are ".zandora-set.XXXXXX.journal": one per step, so that a run
// never writes over a journal an earlier one left unresolved.
constexpr std::string_view kJournalPrefix = ".zandora-set.";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr int kMaxHigherVolumes = 10000;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The steps return 0 when done, else the reason, taken from the very call
// that failed: never from errno after other calls, and never 0 for a
// failure that gave no reason.
int Reason(bool done, int error) { return done ? 0 : error != 0 ? error : EIO; }

int RenameStep(const std::string& from, const std::string& to) {
  int error = 0;
  const bool done = platform::RenameOver(from, to, error);
  return Reason(done, error);
}

// 0 also when nothing was there.
int UnlinkStep(const std::string& path) {
  int error = 0;
  const bool done = platform::RemoveFileIfAny(path, error);
  return Reason(done, error);
}

// Puts a file's bytes, or a folder's entries, on disk.
int SyncStep(const std::string& path, bool folder) {
  int error = 0;
  const bool done = platform::SyncPath(path, folder, error);
  return Reason(done, error);
}

std::optional<uint64_t> SizeOf(const std::string& path) {
  uint64_t size = 0;
  if (platform::EntryKind(path, &size) != platform::TEntryKind::File) return std::nullopt;
  return size;
}

// The lines name the files the user knows (the volume's .jar, not its
// temporary), and how the step stands.
[[noreturn]] void FailFile(const std::string& path, int error) {
  throw EBookFileError(path, "не удалось записать файл «" + platform::ShownPath(path) + "»: " + SystemReason(error), error);
}
[[noreturn]] void FailStep(const std::string& path, const std::string& what, int error) {
  throw EBookFileError(path, what + " «" + platform::ShownPath(path) + "»: " + SystemReason(error), error);
}

// A small regular file of the folder, whole; nullopt for anything else (a
// link, a FIFO, a device, a folder, a file larger than limit), which is
// never opened in a way that could wait.
std::optional<std::string> ReadText(const std::string& path, size_t limit) {
  if (platform::EntryKind(path) != platform::TEntryKind::File) return std::nullopt;
  const platform::TReadOnlyFile file = platform::TReadOnlyFile::Open(path);
  if (!file.IsOpen()) return std::nullopt;
  return file.ReadAll(limit);
}

std::optional<TVolumeOwner> OwnerOf(const std::string& jadPath) {
  const std::optional<std::string> text = ReadText(jadPath, 64 * 1024);
  if (!text) return std::nullopt;
  return ParseVolumeOwner(*text);
}

// The descriptor a run of the journal's book writes for volume k.
std::string ExpectedDescriptor(const TSetJournal& journal, size_t k) {
  const TJournalPut& put = journal.Puts[k - 1];
  const std::string name = put.Jar.substr(0, put.Jar.size() - 4);
  std::string text = DescriptorText(name, static_cast<uint32_t>(put.JarSize));
  if (!journal.Classic) text += VolumeOwnerLine({static_cast<int>(k), static_cast<int>(journal.Puts.size()), journal.Book});
  return text;
}

// Why the folder's files do not fit the journal, empty when they do: every
// name it puts in place is a regular file or nothing; every new file is
// there, under its temporary name or, once moved, under its finished name,
// with its size; every descriptor of the set is the very text a run of this
// book writes for that volume; no descriptor it replaces is another book's.
std::string FolderProblem(const std::string& folder, const TSetJournal& journal) {
  for (size_t k = 1; k <= journal.Puts.size(); ++k) {
    const TJournalPut& put = journal.Puts[k - 1];
    for (const std::string* name : {&put.Jar, &put.JarTemp, &put.Jad, &put.JadTemp}) {
      const platform::TEntryKind kind = platform::EntryKind(platform::JoinPath(folder, *name));
      if (kind != platform::TEntryKind::Missing && kind != platform::TEntryKind::File)
        return "«" + *name + "» не обычный файл";
    }
    if (put.JarSize > UINT32_MAX) return "размер «" + put.Jar + "» в ней не годится";
    const std::string jarTemp = platform::JoinPath(folder, put.JarTemp), jadTemp = platform::JoinPath(folder, put.JadTemp);
    const std::string jar = platform::JoinPath(folder, put.Jar), jad = platform::JoinPath(folder, put.Jad);
    const bool jadPending = SizeOf(jadTemp).has_value();
    if (!(SizeOf(jarTemp) == put.JarSize || (!SizeOf(jarTemp) && SizeOf(jar) == put.JarSize)))
      return "нет нового файла «" + put.Jar + "» того размера, что в ней записан";
    // The .jar moves before its .jad: a .jad moved with its .jar still
    // waiting is no state of the step.
    if (!jadPending && SizeOf(jarTemp)) return "новый файл «" + put.Jad + "» уже на месте, а «" + put.Jar + "» нет";
    const std::optional<std::string> descriptor = ReadText(jadPending ? jadTemp : jad, 64 * 1024);
    if (!descriptor || descriptor->size() != put.JadSize || *descriptor != ExpectedDescriptor(journal, k))
      return "новый файл «" + put.Jad + "» не тот, что записывает эта книга";
    if (jadPending) {
      if (const auto owner = OwnerOf(jad); owner && owner->Book != journal.Book)
        return "«" + put.Jad + "» — том книги «" + owner->Book + "»";
    }
  }
  return {};
}

// Does what is left of the step; each part is skipped when it is done, so
// that it can be run again after a kill at any point. The old .jad goes
// before the new .jar comes, so that no .jad ever describes a .jar it does
// not belong to. A higher volume goes only while its .jad says it is that
// volume of this book (the .jar first, then the .jad that vouches for it).
// Throws EBookFileError naming the file the step stopped at.
void Apply(const std::string& folder, const TSetJournal& journal, const std::string& journalName) {
  for (const TJournalPut& put : journal.Puts) {
    const std::string jar = platform::JoinPath(folder, put.Jar), jad = platform::JoinPath(folder, put.Jad);
    const std::string jarTemp = platform::JoinPath(folder, put.JarTemp), jadTemp = platform::JoinPath(folder, put.JadTemp);
    const bool jadPending = SizeOf(jadTemp).has_value();
    if (jadPending) {
      if (const int error = UnlinkStep(jad)) FailStep(jad, "не удалось убрать прежний файл", error);
    }
    if (SizeOf(jarTemp)) {
      if (const int error = RenameStep(jarTemp, jar)) FailStep(jar, "не удалось поставить на место файл", error);
    }
    if (jadPending) {
      if (const int error = RenameStep(jadTemp, jad)) FailStep(jad, "не удалось поставить на место файл", error);
    }
  }
  const size_t count = journal.Puts.size();
  for (const std::string& name : journal.Removes) {
    const std::string stem = name.substr(0, name.size() - 4);
    const std::optional<TVolumeOwner> owner = OwnerOf(platform::JoinPath(folder, stem + ".jad"));
    if (!owner || owner->Book != journal.Book || VolumeName(journal.Book, owner->Volume, journal.Classic) != stem ||
        static_cast<size_t>(owner->Volume) <= count || !SizeOf(platform::JoinPath(folder, name)))
      continue;
    if (const int error = UnlinkStep(platform::JoinPath(folder, name)))
      FailStep(platform::JoinPath(folder, name), "не удалось удалить прежний том", error);
  }
  if (const int error = SyncStep(folder, true)) FailStep(folder, "не удалось записать на диск папку", error);
  if (const int error = UnlinkStep(platform::JoinPath(folder, journalName)))
    FailStep(folder, "не удалось убрать запись о замене томов из папки", error);
}

// The journal at path when this program wrote it whole and everything it
// names is its book's; else nullopt and why, for the log line.
std::optional<TSetJournal> TakeJournal(const std::string& folder, const std::string& name, std::string& why) {
  const std::string path = platform::JoinPath(folder, name);
  if (platform::EntryKind(path) != platform::TEntryKind::File) {
    why = "это не обычный файл";
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadText(path, kMaxJournalBytes);
  std::optional<TSetJournal> journal = text ? DecodeJournal(*text) : std::nullopt;
  if (!journal) {
    why = "она не записана этой программой целиком (не та версия, обрезана или повреждена)";
    return std::nullopt;
  }
  why = JournalNamesProblem(*journal);
  if (why.empty()) why = FolderProblem(folder, *journal);
  if (!why.empty()) return std::nullopt;
  return journal;
}

bool IsJournalName(std::string_view name, std::string_view tail) {
  const size_t fixed = kJournalPrefix.size() + kJournalSuffix.size() + tail.size();
  return name.size() > fixed && name.starts_with(kJournalPrefix) &&
         name.ends_with(std::string(kJournalSuffix) + std::string(tail));
}

// The journals in folder (tail ".tmp": their temporary forms), by name.
std::vector<std::string> Journals(const std::string& folder, std::string_view tail = "") {
  std::vector<std::string> names;
  const std::string pattern = std::string(kJournalPrefix) + "*" + std::string(kJournalSuffix) + std::string(tail);
  for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(folder, pattern), platform::faHidden))
    if (IsJournalName(found.Name, tail)) names.push_back(found.Name);
  return names;
}

// A journal name no file has yet.
std::string NewJournalName(const std::string& folder) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (;;) {
    std::string unique(6, ' ');
    for (char& c : unique) c = kLetters[pick(random)];
    const std::string name = std::string(kJournalPrefix) + unique + std::string(kJournalSuffix);
    if (platform::EntryKind(platform::JoinPath(folder, name)) == platform::TEntryKind::Missing &&
        platform::EntryKind(platform::JoinPath(folder, name + ".tmp")) == platform::TEntryKind::Missing)
      return name;
  }
}

std::string OwnerText(const TVolumeOwner& owner) {
  return "том " + std::to_string(owner.Volume) + " из " + std::to_string(owner.Count) + " книги «" + owner.Book + "»";
}

}  // namespace

TVolumeSet::TVolumeSet(std::string midletsDir, std::string bookName, bool classic)
    : Folder_(std::move(midletsDir)), Book_(std::move(bookName)), Classic_(classic) {}

TVolumeSet::~TVolumeSet() = default;

std::vector<std::string> TVolumeSet::Recover(const std::string& midletsDir) {
  std::vector<std::string> lines;
  // A journal that was never renamed into place put nothing in place.
  for (const std::string& name : Journals(midletsDir, ".tmp")) {
    if (platform::EntryKind(platform::JoinPath(midletsDir, name)) == platform::TEntryKind::File)
      platform::DeleteFile(platform::JoinPath(midletsDir, name));
  }
  for (const std::string& name : Journals(midletsDir)) {
    std::string why;
    const std::optional<TSetJournal> journal = TakeJournal(midletsDir, name, why);
    if (!journal) {
      lines.push_back("В папке «" + platform::ShownPath(midletsDir) + "» лежит запись о замене томов («" + name +
                      "»), которую эта программа не выполнит: " + why +
                      "; запись и файлы, которые она называет, оставлены как есть.");
      continue;
    }
    try {
      Apply(midletsDir, *journal, name);
    } catch (const EBookFileError& error) {
      lines.push_back("Не удалось завершить замену томов книги «" + journal->Book + "», прерванную в прошлый раз: " +
                      error.what());
      continue;
    }
    lines.push_back("Завершена замена томов книги «" + journal->Book + "», прерванная в прошлый раз (томов: " +
                    std::to_string(journal->Puts.size()) + ").");
  }
  return lines;
}

std::set<std::string> TVolumeSet::JournalledNames(const std::string& midletsDir) {
  std::set<std::string> names;
  for (const std::string& name : Journals(midletsDir)) {
    std::string why;
    const std::optional<TSetJournal> journal = TakeJournal(midletsDir, name, why);
    if (!journal) {
      // A journal left alone is left with whatever it may name: every
      // temporary stays until the user has looked at it.
      for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(midletsDir, ".*.tmp"), platform::faHidden))
        names.insert(found.Name);
      continue;
    }
    for (const TJournalPut& put : journal->Puts) {
      names.insert(put.JarTemp);
      names.insert(put.JadTemp);
    }
  }
  return names;
}

void TVolumeSet::CheckName(const std::string& volumeName) const { CheckNames({volumeName}); }

void TVolumeSet::CheckNames(const std::vector<std::string>& volumeNames, size_t* at) const {
  constexpr uint32_t kEverything = platform::faAnyFile;
  // One listing for every name: a set of many volumes would otherwise list
  // the folder, which holds them all, once for each.
  std::multimap<std::string, std::string> listed;
  for (platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(Folder_, "*.ja?"), kEverything)) {
    std::string key = NameKey(found.Name);
    listed.emplace(std::move(key), std::move(found.Name));
  }
  for (size_t k = 0; k < volumeNames.size(); ++k) {
    const std::string& volumeName = volumeNames[k];
    if (at) *at = k;
    for (const std::string& file : {volumeName + ".jar", volumeName + ".jad"}) {
      const auto [from, to] = listed.equal_range(NameKey(file));
      for (auto found = from; found != to; ++found) {
        if (found->second != file) {
          throw ERunFault(TErrorKind::ekUsage, "имя «" + volumeName + "» не годится: в папке «" + platform::ShownPath(Folder_) + "» уже есть «" + found->second +
                             "», а на карте памяти телефона оба имени означают один файл; выберите другое имя.");
        }
        if (file.ends_with(".jad")) {
          if (const auto owner = OwnerOf(platform::JoinPath(Folder_, file)); owner && owner->Book != Book_) {
            throw ERunFault(TErrorKind::ekUsage, "имя «" + volumeName + "» занято: в папке «" + platform::ShownPath(Folder_) + "» так назван " +
                               OwnerText(*owner) + "; выберите другое имя.");
          }
        }
      }
    }
  }
}

void TVolumeSet::Add(std::unique_ptr<TVolumeOutput> volume, int pages, std::vector<std::string> indexNotes) {
  Volumes_.push_back({std::move(volume), pages, std::move(indexNotes)});
}

std::vector<TVolumeMade> TVolumeSet::PutInPlace(TRunEvents& events, size_t book) {
  const int count = Count();
  TSetJournal journal;
  journal.Book = Book_;
  journal.Classic = Classic_;
  // A midlet in a volume's place whose descriptor names no book (made in
  // exact mode, or by another program) is replaced, as a re-run after exact
  // mode must, but never without a line: nothing shows it was this book's.
  std::vector<std::string> unowned;
  std::vector<std::string> names;
  for (const TVolume& volume : Volumes_) names.push_back(volume.Output->Name());
  CheckNames(names);
  // Each volume's descriptor on the run's threads; a failure is raised for
  // the first volume in order that has one, as one after another would.
  struct TDescribed {
    std::exception_ptr Failure;
    bool Unowned = false;
    TJournalPut Put;
  };
  std::vector<TDescribed> described(static_cast<size_t>(count));
  ParallelFor(described.size(), archiver::ResolveThreads(Threads_), [&](size_t i) {
    TVolumeOutput& output = *Volumes_[i].Output;
    try {
      described[i].Unowned =
          !Classic_ && (SizeOf(output.JarPath()) || SizeOf(output.JadPath())) && !OwnerOf(output.JadPath());
      // Every name the step gives a new file is checked before the journal,
      // so that once it stands nothing is expected to fail.
      for (const std::string& target : {output.JarPath(), output.JadPath()}) {
        if (int error = 0; !platform::CanReplace(target, error)) {
          throw EBookFileError(target, "нельзя заменить файл «" + target + "»: " + SystemReason(error) +
                                           "; прежний набор томов не тронут", error);
        }
      }
      const std::optional<uint64_t> jarSize = SizeOf(output.JarTemp());
      if (!jarSize) throw EMidletError("не удалось прочитать размер файла «" + platform::ShownPath(output.JarPath()) + "»");
      std::string descriptor = DescriptorText(output.Name(), static_cast<uint32_t>(*jarSize));
      if (!Classic_) descriptor += VolumeOwnerLine({static_cast<int>(i) + 1, count, Book_});
      output.WriteDescriptor(descriptor);
      described[i].Put = {BaseName(output.JarPath()), BaseName(output.JarTemp()), BaseName(output.JadPath()),
                          BaseName(output.JadTemp()), *jarSize, descriptor.size()};
    } catch (...) {
      described[i].Failure = std::current_exception();
    }
  });
  for (size_t i = 0; i < described.size(); ++i) {
    if (described[i].Failure) std::rethrow_exception(described[i].Failure);
    if (described[i].Unowned) unowned.push_back(Volumes_[i].Output->Name());
    journal.Puts.push_back(std::move(described[i].Put));
  }

  // Higher volumes of an earlier run: up to the count its descriptors name,
  // and on while such volumes follow one another.
  int earlierCount = 0;
  for (const TVolume& volume : Volumes_) {
    if (const auto owner = OwnerOf(volume.Output->JadPath()); owner && owner->Book == Book_)
      earlierCount = std::max(earlierCount, owner->Count);
  }
  std::vector<std::string> higherLines;
  for (int k = count + 1; k <= kMaxHigherVolumes; ++k) {
    const std::string name = VolumeName(Book_, k, Classic_);
    const std::string jar = platform::JoinPath(Folder_, name + ".jar"), jad = platform::JoinPath(Folder_, name + ".jad");
    const bool there = SizeOf(jar) || SizeOf(jad);
    if (!there && k > earlierCount) break;
    if (!there) continue;
    const std::optional<TVolumeOwner> owner = OwnerOf(jad);
    if (owner && owner->Book == Book_ && owner->Volume == k) {
      std::string blocked;
      for (const std::string& file : {jar, jad}) {
        if (int error = 0; SizeOf(file) && !platform::CanReplace(file, error))
          blocked = "файл «" + file + "» нельзя удалить: " + SystemReason(error);
      }
      if (!blocked.empty()) {
        higherLines.push_back("Том «" + name + "» прежнего преобразования этой книги оставлен: " + blocked +
                              "; удалите его сами, когда это станет можно.");
        continue;
      }
      if (SizeOf(jar)) journal.Removes.push_back(name + ".jar");
      if (SizeOf(jad)) journal.Removes.push_back(name + ".jad");
      higherLines.push_back("Удалён том «" + name + "» прежнего преобразования этой книги (" + OwnerText(*owner) +
                            "): в новом наборе томов " + std::to_string(count) + ".");
    } else if (!owner) {
      higherLines.push_back("Том «" + name + "» оставлен как есть: по его файлам не видно, что это том прежнего "
                            "преобразования этой книги; удалите его сами, если он лишний.");
    }
  }

  // One pass puts the whole set on disk; the journal comes after it, so a
  // journal that stands never names a file that could still be lost.
  // The files go to disk side by side, on the run's threads: the file
  // system then commits many of them at once instead of one after another.
  // A failure names the first file in order that failed.
  std::vector<std::pair<std::string, std::string>> files;  // temporary, finished name
  for (const TJournalPut& put : journal.Puts) {
    files.emplace_back(put.JarTemp, put.Jar);
    files.emplace_back(put.JadTemp, put.Jad);
  }
  std::vector<int> errors(files.size());
  ParallelFor(files.size(), archiver::ResolveThreads(Threads_),
              [&](size_t i) { errors[i] = SyncStep(platform::JoinPath(Folder_, files[i].first), false); });
  for (size_t i = 0; i < files.size(); ++i) {
    if (errors[i] != 0) FailFile(platform::JoinPath(Folder_, files[i].second), errors[i]);
  }
  const std::string journalName = NewJournalName(Folder_);
  const std::string journalPath = platform::JoinPath(Folder_, journalName);
  const std::string journalTemp = journalPath + ".tmp";
  struct TJournalTemp {
    const std::string& Path;
    bool Keep = false;
    ~TJournalTemp() {
      if (!Keep) platform::DeleteFile(Path);
    }
  } pending{journalTemp};
  // The journal's own files are no file the user knows: the lines name the
  // folder.
  const std::string journalWhat = "не удалось записать запись о замене томов в папку";
  try {
    WriteBookFile(journalTemp, EncodeJournal(journal));
  } catch (const EBookFileError& error) {
    FailStep(Folder_, journalWhat, error.Error() != 0 ? error.Error() : EIO);
  }
  if (const int error = SyncStep(journalTemp, false)) FailStep(Folder_, journalWhat, error);
  if (const int error = RenameStep(journalTemp, journalPath)) FailStep(Folder_, journalWhat, error);
  pending.Keep = true;
  // From here on the journal answers for the temporaries.
  for (TVolume& volume : Volumes_) volume.Output->Release();
  try {
    if (const int error = SyncStep(Folder_, true)) FailStep(Folder_, "не удалось записать на диск папку", error);
    Apply(Folder_, journal, journalName);
  } catch (const EBookFileError& error) {
    // The journal stands: some volumes may be new and some old now. The
    // line says so, and that the journal has the next run finish the step.
    throw EIncompleteSet(error.FileName(),
                         std::string(error.what()) + "; замена томов книги «" + Book_ +
                             "» не закончена (в папке могут быть и новые её тома, и прежние): её закончит следующее "
                             "преобразование в этой папке, когда причина будет устранена",
                         error.Error());
  }

  std::vector<TVolumeMade> made;
  for (size_t i = 0; i < Volumes_.size(); ++i) {
    const TVolume& volume = Volumes_[i];
    TVolumeMade& one = made.emplace_back();
    one.Name = volume.Output->Name();
    one.Volume = static_cast<int>(i) + 1;
    one.Count = count;
    one.Files = {volume.Output->JarPath(), volume.Output->JadPath()};
    one.JarSize = journal.Puts[i].JarSize;
    one.Pages = volume.Pages;
    events.VolumeMade(book, one);
    for (const std::string& note : volume.IndexNotes) events.Warning(book, TWarningKind::wkIndexFull, note);
  }
  for (const std::string& name : unowned) {
    events.Warning(book, TWarningKind::wkOldVolume,
                   "Заменён мидлет «" + name + "», не принадлежавший ни одной книге (его .jad не называет книгу: " +
                       "он сделан в точном режиме или другой программой).");
  }
  for (const std::string& line : higherLines) events.Warning(book, TWarningKind::wkOldVolume, line);
  return made;
}

}  // namespace book
