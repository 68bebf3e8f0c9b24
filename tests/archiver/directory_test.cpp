// The in-memory directory: items, growth, the case-insensitive name index.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "archiver/ZipConst.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipHashList.h"
#include "platform/Stream.h"

namespace archiver {
namespace {

// Appends an item the way the adding of files does.
int Append(TZipDirArray& dir, const std::string& name) {
  // The item must exist before it can be named, so SetCount runs first and SetItemName then enters
  // the name into the index. UncompressedSize keeps the position the item was added at, which lets
  // the delete test see which item moved where.
  const int i = dir.Count();
  dir.SetCount(i + 1);
  dir.ItemPtr(i).UncompressedSize = static_cast<uint32_t>(i);
  dir.SetItemName(i, name);
  return i;
}

int Find(TZipDirArray& dir, const std::string& name) {
  // The start value differs from the -1 expected on a miss, so a lookup that left index untouched
  // would be noticed.
  int index = -2;
  const bool found = dir.FindItem(name, index);
  EXPECT_EQ(found, index >= 0);
  return index;
}

// Returns -1 when the action raises nothing. Exceptions other than EZipException pass through and
// fail the test.
int NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZipException& e) {
    return e.NativeError();
  }
  return -1;
}

TEST(ZipDirArray, LookupIgnoresAnsiCaseButNotSeparators) {
  TZipDirArray dir;
  Append(dir, "META-INF/MANIFEST.MF");
  Append(dir, "\xC3\xEB\xE0\xE2\xE0/Data1.txt");  // "Глава/Data1.txt" in cp1251
  // The letters А to Я have their two cases 0x20 apart in cp1251 (0xC3 and 0xE3), but Ё and ё are
  // 0xA8 and 0xB8, 0x10 apart. This name catches folding that covers just the main letter range.
  Append(dir, "\xA8\xEB\xEA\xE0.png");            // "Ёлка.png"
  Append(dir, "dir\\x.txt");
  const struct {
    const char* Name;
    int Index;
  } cases[] = {
      {"meta-inf/manifest.mf", 0},
      {"Meta-Inf/Manifest.MF", 0},
      {"META-INF\\MANIFEST.MF", -1},
      {"\xE3\xEB\xE0\xE2\xE0/data1.TXT", 1},  // "глава/data1.TXT"
      {"\xC3\xCB\xC0\xC2\xC0/DATA1.TXT", 1},  // "ГЛАВА/DATA1.TXT"
      {"\xB8\xCB\xCA\xC0.PNG", 2},            // "ёЛКА.PNG"
      {"\xE5\xEB\xEA\xE0.png", -1},           // "елка.png": Е is not Ё
      {"DIR\\X.TXT", 3},
      {"dir/x.txt", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(dir, c.Name), c.Index) << c.Name;
}

TEST(ZipDirArray, LaterOfTwoEqualNamesIsFound) {
  TZipDirArray dir;
  Append(dir, "Read.me");
  Append(dir, "other");
  Append(dir, "READ.ME");
  EXPECT_EQ(Find(dir, "read.me"), 2);
  // Renaming the later one uncovers the earlier one.
  dir.SetItemName(2, "third");
  EXPECT_EQ(Find(dir, "read.me"), 0);
  EXPECT_EQ(Find(dir, "THIRD"), 2);
  EXPECT_EQ(dir.NameIndex().Strings(2), "third");
}

TEST(ZipDirArray, RenamingOneOfTwoDuplicatesKeepsTheOtherFindable) {
  // Both entries of an equal key sit in one chain; the rename must move the
  // entry of the renamed position, not the first one of the key.
  TZipDirArray dir;
  Append(dir, "a.txt");
  Append(dir, "A.TXT");
  dir.SetItemName(0, "b.txt");
  EXPECT_EQ(Find(dir, "a.txt"), 1);
  EXPECT_EQ(Find(dir, "b.txt"), 0);
  dir.SetItemName(1, "c.txt");
  EXPECT_EQ(Find(dir, "a.txt"), -1);
  EXPECT_EQ(Find(dir, "c.txt"), 1);
}

TEST(ZipDirArray, DeleteMovesLaterItemsDownAndKeepsThemFindable) {
  TZipDirArray dir;
  for (int i = 0; i < 6; ++i) Append(dir, "f" + std::to_string(i));
  dir.ItemPtr(2).Comment = "gone";
  dir.ItemPtr(2).ExtraFields.push_back({0xCAFE, 1, {7}});
  auto owned = std::make_shared<platform::TMemoryStream>();
  // The weak pointer does not keep the stream alive, and the move below hands the item the sole
  // strong reference. If Delete left that reference in a vacated slot, watch would not expire.
  std::weak_ptr<platform::TStream> watch = owned;
  dir.ItemPtr(2).SourceStream = std::move(owned);
  dir.ItemPtr(2).OwnsSourceStream = true;

  dir.Delete(2);
  EXPECT_TRUE(watch.expired()) << "the owned source stream outlived its item";
  ASSERT_EQ(dir.Count(), 5);
  EXPECT_EQ(Find(dir, "f2"), -1);
  EXPECT_EQ(Find(dir, "f0"), 0);
  EXPECT_EQ(Find(dir, "f1"), 1);
  // Item 3 was added with UncompressedSize 3 and now sits at 2, so the name index and the item
  // data are both checked to have moved by the same step.
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(Find(dir, "F" + std::to_string(i)), i - 1);
    EXPECT_EQ(dir.ItemPtr(i - 1).UncompressedSize, static_cast<uint32_t>(i));
  }
  // Five items are left, so the new one gets position 5, the slot the last item moved out of.
  // Nothing of the old contents may show there.
  const int added = Append(dir, "new");
  EXPECT_EQ(added, 5);
  EXPECT_TRUE(dir.ItemPtr(added).ExtraFields.empty());
  EXPECT_TRUE(dir.ItemPtr(added).Comment.empty());
  EXPECT_EQ(Find(dir, "NEW"), 5);
  // The names are now f0, f1, f3, f4, f5, new. Taking the first and then the last leaves f1 at 0.
  dir.Delete(0);
  dir.Delete(dir.Count() - 1);
  EXPECT_EQ(Find(dir, "f1"), 0);
  EXPECT_EQ(Find(dir, "new"), -1);
}

TEST(ZipDirArray, EmptyNameOnASecondNewItemIsOutOfStep) {
  TZipDirArray dir;
  dir.SetCount(2);
  dir.SetItemName(0, "");
  EXPECT_EQ(NativeErrorOf([&] { dir.SetItemName(1, "b"); }), 59);
  // The refused call must not leave the new name on the item: the index still has one entry, so a
  // name at position 1 could not be found.
  EXPECT_EQ(dir.ItemPtr(1).Name, "");
  EXPECT_EQ(dir.NameIndex().Count(), 1);
}

TEST(ZipDirArray, SetItemCopiesDeeplyAndChecksTheIndex) {
  TZipDirArray dir;
  TDirItem item;
  item.Name = "Data0.txt";
  item.ExtraFields.push_back({0x5455, 2, {1, 2}});
  dir.SetCount(1);
  dir.SetItem(0, item);
  // The caller's item changes after the call. A shared data buffer would show 9 instead of 1 in
  // the check below.
  item.ExtraFields[0].Data[0] = 9;
  item.Name = "changed";
  EXPECT_EQ(dir.ItemPtr(0).ExtraFields[0].Data[0], 1);
  EXPECT_EQ(Find(dir, "DATA0.TXT"), 0);

  // Replacing in place moves the index entry.
  item.Name = "Data1.txt";
  dir.SetItem(0, item);
  EXPECT_EQ(Find(dir, "data0.txt"), -1);
  EXPECT_EQ(Find(dir, "data1.txt"), 0);

  // An item beyond the indexed ones cannot be set before the ones between.
  dir.SetCount(3);
  // Position 0 alone has an index entry here, so entering position 2 would put its name at list
  // position 1, out of step with the items. The refused item has to stay empty.
  EXPECT_EQ(NativeErrorOf([&] { dir.SetItem(2, item); }), 58);
  EXPECT_TRUE(dir.ItemPtr(2).Name.empty());
  EXPECT_TRUE(dir.ItemPtr(2).ExtraFields.empty());
}

TEST(ZipDirArray, IndexErrorsLeaveTheArrayAsItWas) {
  TZipDirArray dir;
  Append(dir, "only");
  // The rows act on the same directory one after another, so each also relies on the row before
  // having changed nothing. With one item, 1 is the first index past the end.
  const struct {
    const char* What;
    std::function<void()> Action;
    int NativeError;
  } cases[] = {
      {"SetItem", [&] { dir.SetItem(1, TDirItem{}); }, 1},
      {"SetItem negative", [&] { dir.SetItem(-1, TDirItem{}); }, 1},
      {"GetItem", [&] { dir.GetItem(1); }, 2},
      {"ItemPtr", [&] { dir.ItemPtr(-1); }, 3},
      {"SetItemName", [&] { dir.SetItemName(5, "x"); }, 3},
      {"Delete", [&] { dir.Delete(1); }, 4},
      {"SetCount negative", [&] { dir.SetCount(-1); }, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativeErrorOf(c.Action), c.NativeError) << c.What;
    ASSERT_EQ(dir.Count(), 1) << c.What;
    EXPECT_EQ(Find(dir, "ONLY"), 0) << c.What;
  }
  try {
    dir.GetItem(7);
  } catch (const EZipException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds - Native error: 00002");
  }
}

TEST(ZipDirArray, StorageGrowsInWideningSteps) {
  TZipDirArray dir;
  const struct {
    int Count;
    int Capacity;
  } steps[] = {{1, 1000}, {1000, 1000}, {1001, 3000}, {3001, 7000}, {7001, 15000},
               {15001, 25000}, {25001, 35000}, {35001, 45000}, {100000, 100000}};
  // Each row starts from the capacity the row before left. Storage grows by 1000, 2000, 4000, 8000
  // and then 10000 at a time: 3001 gives 3000 + 4000 = 7000. From 45000 one step reaches 55000,
  // which is not enough for 100000, so the capacity becomes the count itself.
  for (const auto& s : steps) {
    dir.SetCount(s.Count);
    EXPECT_EQ(dir.Capacity(), s.Capacity) << s.Count;
  }
  dir.SetCount(10);
  EXPECT_EQ(dir.Capacity(), 100000);  // shrinking keeps the storage
  dir.Clear();
  EXPECT_EQ(dir.Capacity(), 100000);
  // Zero differs from other smaller counts: SetCount(0) releases the storage that SetCount(10) and
  // Clear kept.
  dir.SetCount(0);
  EXPECT_EQ(dir.Capacity(), 0);
}

TEST(ZipDirArray, ItemsComingBackIntoUseStartEmpty) {
  TZipDirArray dir;
  Append(dir, "a");
  dir.ItemPtr(0).Comment = "old";
  dir.ItemPtr(0).Crc32 = 5;
  dir.SetCount(0);
  dir.Clear();
  dir.SetCount(1);
  EXPECT_EQ(dir.ItemPtr(0).Crc32, 0u);
  EXPECT_TRUE(dir.ItemPtr(0).Comment.empty());
  EXPECT_TRUE(dir.ItemPtr(0).Name.empty());
}

TEST(ZipDirArray, ShrinkingTakesTheDroppedNamesOutOfTheIndex) {
  TZipDirArray dir;
  Append(dir, "a");
  Append(dir, "b");
  Append(dir, "c");
  dir.SetCount(1);
  EXPECT_EQ(Find(dir, "b"), -1);
  EXPECT_EQ(Find(dir, "c"), -1);
  EXPECT_EQ(Find(dir, "a"), 0);
  // Position 1 belonged to "b" before. The index must have given it up, or the new name would land
  // at the wrong place.
  EXPECT_EQ(Append(dir, "d"), 1);
  EXPECT_EQ(Find(dir, "D"), 1);
  // A directory emptied this way (as before a directory is read) takes new
  // names from the first position again.
  dir.SetCount(0);
  EXPECT_EQ(Find(dir, "a"), -1);
  EXPECT_EQ(Append(dir, "x"), 0);
  EXPECT_EQ(Find(dir, "x"), 0);
  EXPECT_EQ(dir.NameIndex().Count(), 1);
}

TEST(ZipDirArray, AssignCopiesItemsAndIndex) {
  TZipDirArray source;
  Append(source, "One");
  Append(source, "Two");
  source.ItemPtr(1).ExtraFields.push_back({1, 1, {42}});
  TZipDirArray copy;
  Append(copy, "stale");
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(Find(copy, "stale"), -1);
  EXPECT_EQ(Find(copy, "two"), 1);
  // Changes to the source after the copy must not reach it, neither through shared extra data nor
  // through a shared index.
  source.ItemPtr(1).ExtraFields[0].Data[0] = 0;
  source.SetItemName(1, "changed");
  EXPECT_EQ(copy.ItemPtr(1).ExtraFields[0].Data[0], 42);
  EXPECT_EQ(Find(copy, "TWO"), 1);
}

TEST(ZipDirArray, IndexIsDroppedWhenOverfullAndRebuiltWithEveryNameFound) {
  TZipDirArray dir;
  Find(dir, "nothing yet");  // the first lookup creates the hash on an empty list
  ASSERT_EQ(dir.NameIndex().ValueHashBucketCount(), 1000u);
  // The final bucket count of 5001 shows that the rebuild happened while 5001 names were held, in
  // the middle of the appends, so naming an item itself makes a lookup. The new hash has room for
  // 5 * 5001 = 25005 names, so the remaining appends do not drop it again.
  const int total = 12000;
  bool dropped = false;
  for (int i = 0; i < total; ++i) {
    Append(dir, "Temp/Data" + std::to_string(i) + ".txt");
    if (!dropped && !dir.NameIndex().HasValueHash()) {
      dropped = true;
      EXPECT_EQ(i, 5000) << "dropped after the wrong name";  // 5001 > 5 * 1000
    }
  }
  EXPECT_TRUE(dropped);
  for (int i = 0; i < total; ++i) ASSERT_EQ(Find(dir, "TEMP/DATA" + std::to_string(i) + ".TXT"), i);
  // Rebuilt at the first lookup after the drop, sized to the names then held.
  EXPECT_EQ(dir.NameIndex().ValueHashBucketCount(), 5001u);
}

TEST(ZipStringHash, ChainsKeepNewestFirstAndRemoveSelectively) {
  TZipStringHash hash(1);  // one bucket: everything in one chain
  hash.Add("A", 1);
  hash.Add("B", 2);
  hash.Add("A", 3);
  EXPECT_EQ(hash.Lookup("A"), 3);
  EXPECT_EQ(hash.Lookup("a"), -1);  // the table itself is exact
  // With a value given, Remove takes the entry holding exactly that pair, here the older "A"
  // behind the newer one. Without a value the key alone decides.
  EXPECT_TRUE(hash.Remove("A", 1));
  EXPECT_EQ(hash.Lookup("A"), 3);
  EXPECT_TRUE(hash.Remove("A"));
  EXPECT_EQ(hash.Lookup("A"), -1);
  EXPECT_FALSE(hash.Remove("A"));
  EXPECT_EQ(hash.Lookup("B"), 2);
  hash.Clear();
  EXPECT_EQ(hash.Lookup("B"), -1);
  // Rotate-left-by-2 and exclusive-or over the bytes.
  EXPECT_EQ(hash.Hash(""), 0u);
  EXPECT_EQ(hash.Hash("AB"), (0x41u << 2) ^ 0x42u);
  // Worked through: 0x61, then 0x184 ^ 0x62 = 0x1E6, then 0x798 ^ 0x63 = 0x7FB.
  EXPECT_EQ(hash.Hash("abc"), 0x7FBu);
  // Fifteen further bytes rotate the first one by 30 bits: bit 7 goes to 37, which wraps to bit 5,
  // or 0x20. A plain shift would lose it.
  EXPECT_EQ(hash.Hash(std::string("\x80") + std::string(15, '\0')), 0x20u);  // bits wrap round
}

TEST(ZipHashedStringList, NamePartLookupAndDeletion) {
  TZipHashedStringList list;
  list.Add("Key=1");
  list.Add("plain");
  list.Add("KEY=2");
  // The name part ends at the equals sign, so "plain" has none and IndexOfName misses it, while
  // IndexOf compares the whole string. Of two equal names the later wins, and deleting it uncovers
  // position 0.
  EXPECT_EQ(list.IndexOfName("key"), 2);
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.IndexOf("key=1"), 0);
  list.Delete(2);
  EXPECT_EQ(list.IndexOfName("KEY"), 0);
  EXPECT_EQ(list.IndexOf("Plain"), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf("plain"), -1);
}

}  // namespace
}  // namespace archiver
