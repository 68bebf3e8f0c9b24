#include "app/core/place/VolumeSet.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <string_view>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/Midlet.h"
#include "app/core/TextBuffers.h"
#include "app/core/run/RunFault.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

// Journals are ".zandora-set.XXXXXX.journal": one per step, so that a run
// never writes over a journal an earlier one left unresolved.
constexpr std::string_view kJournalPrefix = ".zandora-set.";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kJournalHead = "zandora-set 1";
constexpr int kMaxHigherVolumes = 10000;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The steps tell their reason through errno, as the system calls they stand
// for do, so that every step fails the same way.
int Told(bool done, int error) {
  if (done) return 0;
  errno = error;
  return -1;
}

int RenameStep(const std::string& from, const std::string& to) {
  int error = 0;
  return Told(platform::RenameOver(from, to, error), error);
}

// 0 also when nothing was there.
int UnlinkStep(const std::string& path) {
  int error = 0;
  return Told(platform::RemoveFileIfAny(path, error), error);
}

// Puts a file's bytes, or a folder's entries, on disk.
int SyncStep(const std::string& path, bool folder) {
  int error = 0;
  return Told(platform::SyncPath(path, folder, error), error);
}

std::optional<uint64_t> SizeOf(const std::string& path) {
  uint64_t size = 0;
  if (platform::EntryKind(path, &size) != platform::TEntryKind::File) return std::nullopt;
  return size;
}

[[noreturn]] void FailFile(const std::string& path, int error) {
  throw EBookFileError(path, "не удалось записать файл «" + platform::ShownPath(path) + "»: " + SystemReason(error), error);
}

// One volume of a journal: names in the folder, sizes of the new files.
struct TPut {
  std::string Jar, JarTemp, Jad, JadTemp;
  uint64_t JarSize = 0, JadSize = 0;
};

struct TJournal {
  std::string Book;
  std::vector<TPut> Puts;
  std::vector<std::string> Removes;
};

std::string Encode(const TJournal& journal) {
  std::string text = std::string(kJournalHead) + "\nbook\t" + journal.Book + "\n";
  for (const TPut& put : journal.Puts) {
    text += "put\t" + put.Jar + "\t" + put.JarTemp + "\t" + std::to_string(put.JarSize) + "\t" + put.Jad + "\t" +
            put.JadTemp + "\t" + std::to_string(put.JadSize) + "\n";
  }
  for (const std::string& name : journal.Removes) text += "remove\t" + name + "\n";
  return text + "end\n";
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    fields.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos) return fields;
    from = tab + 1;
  }
}

// A name of the journal must be a plain name in the folder.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<uint64_t> Number(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

// nullopt for a journal that is cut, damaged or not ours.
std::optional<TJournal> Decode(std::string_view text) {
  TJournal journal;
  bool head = false, ended = false;
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    if (end == std::string_view::npos) return std::nullopt;  // a last line without its end: cut
    const std::vector<std::string> fields = Fields(text.substr(from, end - from));
    from = end + 1;
    if (ended) return std::nullopt;
    if (!head) {
      if (fields.size() != 1 || fields[0] != kJournalHead) return std::nullopt;
      head = true;
    } else if (fields[0] == "book" && fields.size() == 2) {
      journal.Book = fields[1];
    } else if (fields[0] == "put" && fields.size() == 7) {
      TPut put{fields[1], fields[2], fields[4], fields[5]};
      const auto jarSize = Number(fields[3]), jadSize = Number(fields[6]);
      if (!jarSize || !jadSize) return std::nullopt;
      put.JarSize = *jarSize;
      put.JadSize = *jadSize;
      for (const std::string* name : {&put.Jar, &put.JarTemp, &put.Jad, &put.JadTemp})
        if (!PlainName(*name)) return std::nullopt;
      journal.Puts.push_back(std::move(put));
    } else if (fields[0] == "remove" && fields.size() == 2 && PlainName(fields[1])) {
      journal.Removes.push_back(fields[1]);
    } else if (fields[0] == "end" && fields.size() == 1) {
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  return journal;
}

std::optional<std::string> ReadText(const std::string& path, size_t limit) {
  int error = 0;
  platform::TSystemFile file = platform::TSystemFile::Open(path, platform::TFileOpen::Read, error);
  if (!file.IsOpen()) return std::nullopt;
  std::string text;
  char block[4096];
  for (;;) {
    const int64_t n = file.Read(block, sizeof block, error);
    if (n < 0 || text.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    if (n == 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  return text;
}

// Whether every new file of the journal is still there: under its
// temporary name, or under its finished name with its size.
bool Fits(const std::string& folder, const TJournal& journal) {
  const auto there = [&folder](const std::string& temp, const std::string& target, uint64_t size) {
    return SizeOf(platform::JoinPath(folder, temp)) == size || SizeOf(platform::JoinPath(folder, target)) == size;
  };
  return std::all_of(journal.Puts.begin(), journal.Puts.end(), [&](const TPut& put) {
    return there(put.JarTemp, put.Jar, put.JarSize) && there(put.JadTemp, put.Jad, put.JadSize);
  });
}

// Does what is left of the step; each part is skipped when it is done, so
// that it can be run again after a kill at any point. The old .jad goes
// before the new .jar comes, so that no .jad ever describes a .jar it does
// not belong to. Throws EBookFileError.
void Apply(const std::string& folder, const TJournal& journal, const std::string& journalName) {
  for (const TPut& put : journal.Puts) {
    const std::string jar = platform::JoinPath(folder, put.Jar), jad = platform::JoinPath(folder, put.Jad);
    const std::string jarTemp = platform::JoinPath(folder, put.JarTemp), jadTemp = platform::JoinPath(folder, put.JadTemp);
    const bool jadPending = SizeOf(jadTemp).has_value();
    if (jadPending && UnlinkStep(jad) != 0) FailFile(jad, errno);
    if (SizeOf(jarTemp) && RenameStep(jarTemp, jar) != 0) FailFile(jar, errno);
    if (jadPending && RenameStep(jadTemp, jad) != 0) FailFile(jad, errno);
  }
  for (const std::string& name : journal.Removes) {
    if (UnlinkStep(platform::JoinPath(folder, name)) != 0) FailFile(platform::JoinPath(folder, name), errno);
  }
  if (SyncStep(folder, true) != 0) FailFile(folder, errno);
  if (UnlinkStep(platform::JoinPath(folder, journalName)) != 0) FailFile(platform::JoinPath(folder, journalName), errno);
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

std::optional<TVolumeOwner> OwnerOf(const std::string& jadPath) {
  const std::optional<std::string> text = ReadText(jadPath, 64 * 1024);
  if (!text) return std::nullopt;
  return ParseVolumeOwner(*text);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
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
  for (const std::string& name : Journals(midletsDir, ".tmp")) platform::DeleteFile(platform::JoinPath(midletsDir, name));
  for (const std::string& name : Journals(midletsDir)) {
    const std::optional<std::string> text = ReadText(platform::JoinPath(midletsDir, name), 16 * 1024 * 1024);
    const std::optional<TJournal> journal = text ? Decode(*text) : std::nullopt;
    if (!journal || !Fits(midletsDir, *journal)) {
      lines.push_back("В папке «" + platform::ShownPath(midletsDir) + "» осталась незавершённая замена томов" +
                      (journal ? " книги «" + journal->Book + "»" : std::string()) +
                      ", но её файлы не сходятся с записью о ней («" + name + "»); эти файлы оставлены как есть.");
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
    const std::optional<std::string> text = ReadText(platform::JoinPath(midletsDir, name), 16 * 1024 * 1024);
    const std::optional<TJournal> journal = text ? Decode(*text) : std::nullopt;
    if (!journal) {
      // A journal we cannot read may still name any temporary: keep them all.
      for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(midletsDir, ".*.tmp"), platform::faHidden))
        names.insert(found.Name);
      continue;
    }
    for (const TPut& put : journal->Puts) {
      names.insert(put.JarTemp);
      names.insert(put.JadTemp);
    }
  }
  return names;
}

void TVolumeSet::CheckName(const std::string& volumeName) const {
  constexpr uint32_t kEverything = platform::faAnyFile;
  for (const std::string& file : {volumeName + ".jar", volumeName + ".jad"}) {
    for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(Folder_, file), kEverything)) {
      if (!SameIgnoringCase(found.Name, file)) continue;
      if (found.Name != file) {
        throw ERunFault(TErrorKind::ekUsage, "имя «" + volumeName + "» не годится: в папке «" + platform::ShownPath(Folder_) + "» уже есть «" + found.Name +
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

void TVolumeSet::Add(std::unique_ptr<TVolumeOutput> volume, int pages, std::vector<std::string> indexNotes) {
  Volumes_.push_back({std::move(volume), pages, std::move(indexNotes)});
}

std::vector<TVolumeMade> TVolumeSet::PutInPlace(TRunEvents& events, size_t book) {
  const int count = Count();
  TJournal journal;
  journal.Book = Book_;
  for (int i = 0; i < count; ++i) {
    TVolumeOutput& output = *Volumes_[static_cast<size_t>(i)].Output;
    CheckName(output.Name());
    for (const std::string& target : {output.JarPath(), output.JadPath()})
      if (platform::EntryKind(target) == platform::TEntryKind::Folder) FailFile(target, EISDIR);
    const std::optional<uint64_t> jarSize = SizeOf(output.JarTemp());
    if (!jarSize) throw EMidletError("не удалось прочитать размер файла «" + platform::ShownPath(output.JarPath()) + "»");
    std::string descriptor = DescriptorText(output.Name(), static_cast<uint32_t>(*jarSize));
    if (!Classic_) descriptor += VolumeOwnerLine({i + 1, count, Book_});
    output.WriteDescriptor(descriptor);
    journal.Puts.push_back({BaseName(output.JarPath()), BaseName(output.JarTemp()), BaseName(output.JadPath()),
                            BaseName(output.JadTemp()), *jarSize, descriptor.size()});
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
  for (const TPut& put : journal.Puts) {
    for (const std::string& temp : {put.JarTemp, put.JadTemp}) {
      if (SyncStep(platform::JoinPath(Folder_, temp), false) != 0) FailFile(platform::JoinPath(Folder_, temp), errno);
    }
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
  WriteBookFile(journalTemp, Encode(journal));
  if (SyncStep(journalTemp, false) != 0) FailFile(journalTemp, errno);
  if (RenameStep(journalTemp, journalPath) != 0) FailFile(journalPath, errno);
  pending.Keep = true;
  // From here on the journal answers for the temporaries.
  for (TVolume& volume : Volumes_) volume.Output->Release();
  if (SyncStep(Folder_, true) != 0) FailFile(Folder_, errno);
  Apply(Folder_, journal, journalName);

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
  for (const std::string& line : higherLines) events.Warning(book, TWarningKind::wkOldVolume, line);
  return made;
}

}  // namespace book
