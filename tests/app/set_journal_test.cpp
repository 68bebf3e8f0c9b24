// The journal of the step that puts a set of volumes in place: written and
// read back whole, refused when cut at any byte or changed in any byte, and
// taken only when every name is one its book's run writes.
#include <gtest/gtest.h>

#include <string>

#include "app/core/place/SetJournal.h"

namespace {

// A valid journal for the tests to spoil. Every temporary is named after its final file: a dot,
// the file's name, a dot, six characters and ".tmp". The removals are of Tom4, the first volume
// past the new set of three.
book::TSetJournal ThreeVolumes() {
  book::TSetJournal journal;
  journal.Book = "Tom";
  for (const char* name : {"Tom", "Tom2", "Tom3"}) {
    const std::string jar = std::string(name) + ".jar", jad = std::string(name) + ".jad";
    journal.Puts.push_back({jar, "." + jar + ".Ab12Cd.tmp", jad, "." + jad + ".Xy34Zw.tmp", 4000, 240});
  }
  journal.Removes = {"Tom4.jar", "Tom4.jad"};
  return journal;
}

TEST(SetJournalTest, ReadsBackWhatItWroteAndNothingCutOrChanged) {
  const book::TSetJournal journal = ThreeVolumes();
  const std::string bytes = book::EncodeJournal(journal);
  const auto back = book::DecodeJournal(bytes);
  ASSERT_TRUE(back);
  // Comparing the encoded forms checks every field that is written, without a comparison for each.
  EXPECT_EQ(book::EncodeJournal(*back), bytes);
  EXPECT_EQ(back->Puts.size(), 3u);
  EXPECT_EQ(back->Removes, journal.Removes);
  // Every length short of the whole is tried, from no bytes at all to one byte missing.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(book::DecodeJournal(bytes.substr(0, n))) << n;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    // Flipping this bit always changes the byte, and it turns a letter into its other case: "Tom"
    // becomes "tom", still a plausible name. Checking the layout alone would let that through.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(book::DecodeJournal(changed)) << at;
  }
}

// Each case starts from the valid journal and spoils one thing, so a refusal can be traced to that
// change. JournalNamesProblem answers with an empty string when the names are accepted.
TEST(SetJournalTest, TakesOnlyTheNamesOfItsBooksVolumes) {
  struct TCase {
    const char* What;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*Change)(book::TSetJournal&);
    bool Taken;
  } cases[] = {
      {"as a run writes it", [](book::TSetJournal&) {}, true},
      {"a path in a name", [](book::TSetJournal& j) { j.Puts[1].Jar = "../Tom2.jar"; }, false},
      {"volumes out of order", [](book::TSetJournal& j) { std::swap(j.Puts[1], j.Puts[2]); }, false},
      {"another book's name", [](book::TSetJournal& j) { j.Book = "Other"; }, false},
      {"a name no midlet may have", [](book::TSetJournal& j) { j.Book = "CON"; }, false},
      {"a temporary of another file", [](book::TSetJournal& j) { j.Puts[0].JarTemp = ".Tom2.jar.Ab12Cd.tmp"; }, false},
      {"a temporary without its six letters", [](book::TSetJournal& j) { j.Puts[0].JadTemp = ".Tom.jad.tmp"; }, false},
      {"a user's file as a temporary", [](book::TSetJournal& j) { j.Puts[0].JarTemp = "thesis.txt"; }, false},
      {"removing a volume of the new set", [](book::TSetJournal& j) { j.Removes = {"Tom3.jar"}; }, false},
      {"removing what is no volume", [](book::TSetJournal& j) { j.Removes = {"Tom4.odt"}; }, false},
      {"removing a volume spelt with a zero", [](book::TSetJournal& j) { j.Removes = {"Tom04.jar"}; }, false},
      {"a name ending in a digit has its stem",
       [](book::TSetJournal& j) {
         j.Book = "Scale2";
         // The book's own name ends in a digit, so its second volume is "Scale2_2". Without the
         // underscore it would be "Scale22", which also reads as volume 22 of a book called
         // "Scale".
         j.Puts = {{"Scale2.jar", ".Scale2.jar.aaaaaa.tmp", "Scale2.jad", ".Scale2.jad.bbbbbb.tmp", 1, 2},
                   {"Scale2_2.jar", ".Scale2_2.jar.aaaaaa.tmp", "Scale2_2.jad", ".Scale2_2.jad.bbbbbb.tmp", 1, 2}};
         j.Removes = {"Scale2_3.jar"};
       },
       true},
      {"classic names only in classic mode",
       [](book::TSetJournal& j) {
         j.Book = "Scale2";
         j.Puts = {{"Scale2.jar", ".Scale2.jar.aaaaaa.tmp", "Scale2.jad", ".Scale2.jad.bbbbbb.tmp", 1, 2},
                   {"Scale22.jar", ".Scale22.jar.aaaaaa.tmp", "Scale22.jad", ".Scale22.jad.bbbbbb.tmp", 1, 2}};
         // The removals of Tom4 are cleared, so that only the volume names can cause the refusal.
         j.Removes = {};
       },
       false},
      {"the same in classic mode",
       [](book::TSetJournal& j) {
         j.Book = "Scale2";
         // The names are those of the case before; this flag alone makes them acceptable, with the
         // third volume then spelt "Scale23".
         j.Classic = true;
         j.Puts = {{"Scale2.jar", ".Scale2.jar.aaaaaa.tmp", "Scale2.jad", ".Scale2.jad.bbbbbb.tmp", 1, 2},
                   {"Scale22.jar", ".Scale22.jar.aaaaaa.tmp", "Scale22.jad", ".Scale22.jad.bbbbbb.tmp", 1, 2}};
         j.Removes = {"Scale23.jad"};
       },
       true},
  };
  for (const TCase& c : cases) {
    // Made anew for each case, so no change carries over into the next.
    book::TSetJournal journal = ThreeVolumes();
    c.Change(journal);
    EXPECT_EQ(book::JournalNamesProblem(journal).empty(), c.Taken) << c.What << ": " << book::JournalNamesProblem(journal);
  }
}

}  // namespace
