// A book the front end has read for its proposed name, handed to the run:
// the run takes that read instead of reading the file again, and makes the
// same midlets as from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TitledBooks.h"

namespace {

namespace fs = std::filesystem;

// An FB2 in cp1251 with one PNG picture (2×2, 8-bit RGB, drawn by zlib) and
// the given title, to the path given.
const char kWriteFb2[] = R"PY(
import base64, struct, sys, zlib
path, title = sys.argv[1], sys.argv[2]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + bytes([200, 40, 40, 10, 200, 10]) for _ in range(2))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
text = ''.join('<p>Абзац %d главы о ветре и море, дороге и доме.</p>' % n for n in range(300))
book = ('<?xml version="1.0" encoding="windows-1251"?>\n'
        '<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">'
        '<description><title-info><book-title>%s</book-title></title-info></description>'
        '<body><section><title><p>Глава 1</p></title>%s<image l:href="#kite.png"/></section></body>'
        '<binary id="kite.png" content-type="image/png">%s</binary></FictionBook>'
        % (title, text, base64.b64encode(png).decode()))
open(path, 'wb').write(book.encode('cp1251'))
)PY";

class THeard : public book::TRunEvents {
 public:
  void VolumeMade(size_t, const book::TVolumeMade& volume) override {
    for (const std::string& file : volume.Files) Files.push_back(file);
  }
  void BookDone(size_t, const book::TBookResult& result) override { Results.push_back(result); }
  std::vector<std::string> Files;
  std::vector<book::TBookResult> Results;
};

class BookReadTest : public ::testing::Test {
 protected:
  BookReadTest() { EXPECT_EQ(testsupport::MakeSmallTemplate(Dir / "Zandora.dat"), ""); }

  void WriteFb2(const std::string& path, const std::string& title) {
    const testsupport::CommandResult made = testsupport::RunPython(kWriteFb2, {path, title});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }

  // What one run of order makes in a work folder of its own: for each file
  // by name, the .jad's bytes, or the .jar's entries (names in directory
  // order, then their data).
  std::map<std::string, std::string> Made(const book::TBookOrder& order, const book::TRunOptions& options) {
    const std::string workDir = Dir / ("run" + std::to_string(++Runs_));
    fs::create_directories(workDir);
    book::TRunRequest request;
    request.Books = {order};
    request.WorkDir = workDir;
    request.TemplatePath = Dir / "Zandora.dat";
    request.Options = options;
    THeard heard;
    book::RunBooks(request, heard);
    std::map<std::string, std::string> made;
    EXPECT_EQ(heard.Results.size(), 1u);
    if (heard.Results.size() != 1 || heard.Results[0].Status != book::TRunStatus::rsDone) {
      ADD_FAILURE() << "the run did not finish: " << (heard.Results.empty() ? "" : heard.Results[0].Error.Text);
      return made;
    }
    for (const std::string& file : heard.Files) {
      const std::string name = fs::path(file).filename();
      if (name.ends_with(".jar")) {
        EXPECT_EQ(testsupport::CheckArchive(file), "") << name;
        std::string entries;
        for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(file)) {
          entries += entry.Name + '\n' + std::to_string(entry.Data.size()) + '\n';
          entries.append(entry.Data.begin(), entry.Data.end());
        }
        made[name] = entries;
      } else {
        made[name] = testsupport::ReadFileString(file);
      }
    }
    return made;
  }

  testsupport::TempDir Dir;

 private:
  int Runs_ = 0;
};

// FB2 (cp1251, a picture, two volumes), EPUB and HTML: the same midlets
// from the read as from the file. The run truly takes the read: once the
// file is replaced by another book, the run with the read still makes the
// first one, and a run with another re-flow or encoding reads the new file.
TEST_F(BookReadTest, TheRunTakesTheFrontEndsReadAndMakesTheSameMidlets) {
  const std::string epub = Dir / "mirer.epub";
  const testsupport::CommandResult made = testsupport::RunPython(testsupport::kWriteTitledEpub, {epub});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  testsupport::WriteFile(Dir / "Страница.htm",
                         "<html><head><title>\xCC\xE0\xF1\xF2\xE5\xF0 \xE8 \xCC\xE0\xF0\xE3\xE0\xF0\xE8\xF2\xE0</title>"
                         "</head><body><p>\xD2\xE5\xEA\xF1\xF2.</p></body></html>");  // cp1251, no charset
  WriteFb2(Dir / "Сказка.fb2", "Сказка о ветре");

  const struct {
    const char* File;
    const char* Name;
    int PageLimit;
  } cases[] = {
      {"Сказка.fb2", "SkazkaOVetre", 1},
      {"mirer.epub", "UMenyaDevyatZhizney", 0},
      {"Страница.htm", "MasterIMargarita", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    book::TRunOptions options;
    options.PageLimit = c.PageLimit;
    const std::string path = Dir / c.File;
    std::shared_ptr<const book::TBookRead> read;
    EXPECT_EQ(book::ProposeNameFromFile({path, ""}, options, &read).Name, c.Name);
    ASSERT_TRUE(read);

    const std::map<std::string, std::string> fromFile = Made({path, ""}, options);
    ASSERT_TRUE(fromFile.count(std::string(c.Name) + ".jad")) << fromFile.size();
    EXPECT_EQ(Made({path, "", read}, options), fromFile);
    if (c.PageLimit == 1) {
      EXPECT_TRUE(fromFile.count(std::string(c.Name) + "2.jar"));
      // The picture went into the volumes.
      EXPECT_NE(fromFile.at(std::string(c.Name) + ".jar").find("kite.png"), std::string::npos);
    }

    // Another book where the first was: the read is the first book still.
    WriteFb2(path, "Другая книга");
    EXPECT_EQ(Made({path, "", read}, options), fromFile);
    book::TRunOptions reflowed = options;
    reflowed.Reflow = book::TReflowMode::rfOff;
    book::TRunOptions encoded = options;
    encoded.Encoding = "cp1251";
    for (const book::TRunOptions& other : {reflowed, encoded}) {
      const std::map<std::string, std::string> reread = Made({path, "", read}, other);
      EXPECT_TRUE(reread.count("DrugayaKniga.jad")) << reread.size();
    }
  }
}

// Only a book read whole for its title is handed on: a text is read by the
// run alone, and exact mode reads no title.
TEST_F(BookReadTest, ATextOrAnExactRunHasNoRead) {
  testsupport::WriteFile(Dir / "Палата №6.txt", "Текст рассказа.\n");
  testsupport::WriteFile(Dir / "Мой файл.fb2", testsupport::kTitledFb2);
  std::shared_ptr<const book::TBookRead> read;
  EXPECT_EQ(book::ProposeNameFromFile({Dir / "Мой файл.fb2", ""}, {}, &read).Name, "AngelyIDemony");
  EXPECT_TRUE(read);
  book::TRunOptions exact;
  exact.Exact = true;
  for (const auto& [file, options] : {std::pair{"Палата №6.txt", book::TRunOptions{}}, {"Мой файл.fb2", exact}}) {
    book::ProposeNameFromFile({Dir / file, ""}, options, &read);
    EXPECT_FALSE(read) << file;  // an earlier read does not stay
  }
  // A given name needs no read.
  book::ProposeNameFromFile({Dir / "Мой файл.fb2", ""}, {}, &read);
  book::ProposeNameFromFile({Dir / "Мой файл.fb2", "Svoyo"}, {}, &read);
  EXPECT_FALSE(read);
}

}  // namespace
