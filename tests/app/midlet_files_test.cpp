/*
 * Compares the small text files of a packed volume with exact strings: manifest, descriptor, name
 * file and the numbered volume name. Names and sizes take the place of %NAME and %SIZE in
 * templates, so the tests also settle what happens when a name itself contains a placeholder.
 */
#include "app/core/pack/Midlet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MidletFilesTest, ManifestAndDescriptorOfAVolume) {
  EXPECT_EQ(book::ManifestText("Book3"),
            "Manifest-Version: 1.0\r\n"
            "MicroEdition-Configuration: CLDC-1.0\r\n"
            "MIDlet-Name: Book3\r\n"
            "Created-By: 1.4.2_04 (Sun Microsystems Inc.)\r\n"
            "MIDlet-Vendor: VX\r\n"
            "MIDlet-1: Book3, Veldo.png, Veldo\r\n"
            "MIDlet-Version: 1.0\r\n"
            "MicroEdition-Profile: MIDP-1.0\r\n");
  EXPECT_EQ(book::DescriptorText("Book", 123456),
            "MIDlet-1: Book, Veldo.png, Veldo\r\n"
            "MIDlet-Jar-Size: 123456\r\n"
            "MIDlet-Jar-URL: Book.jar\r\n"
            "MIDlet-Name: Book\r\n"
            "MIDlet-Vendor: VX\r\n"
            "MIDlet-Version: 1.0\r\n"
            "MicroEdition-Configuration: CLDC-1.0\r\n"
            "MicroEdition-Profile: MIDP-1.0\r\n");
  // The templates themselves: a name that reads "%NAME" and a five-digit size
  // give them back at their own length.
  EXPECT_EQ(book::ManifestText("%NAME").size(), 234u);
  EXPECT_EQ(book::DescriptorText("%NAME", 12345).size(), 216u);
}

TEST(MidletFilesTest, PlaceholdersInTheNameAreInsertedOnce) {
  EXPECT_NE(book::ManifestText("a%NAMEb").find("MIDlet-Name: a%NAMEb\r\n"), std::string::npos);
  // The name reads like the size placeholder and must survive: only the template's own %SIZE
  // becomes 7.
  EXPECT_NE(book::DescriptorText("%SIZE", 7).find("MIDlet-Jar-Size: 7\r\nMIDlet-Jar-URL: %SIZE.jar\r\n"),
            std::string::npos);
  // The search resumes behind each inserted text, so a replacement that contains the pattern is
  // not expanded again.
  EXPECT_EQ(book::ReplaceEach("xx%N%Nyy%N", "%N", "%N%N"), "xx%N%N%N%Nyy%N%N");
  EXPECT_EQ(book::ReplaceEach("abc", "", "z"), "abc");
}

TEST(MidletFilesTest, NameFileAndVolumeNames) {
  EXPECT_EQ(book::RSDataText("Book"), "ets\\Book");
  EXPECT_EQ(book::RSDataText("Book2"), "ets\\Book2");
  EXPECT_EQ(book::RSDataText("Ёlka"), "ets\\\xA8lka");  // cp1251, as the reader reads it
  // The name is cut to 96 bytes, which with the prefix's four makes 100.
  EXPECT_EQ(book::RSDataText(std::string(120, 'n')), "ets\\" + std::string(96, 'n'));

  EXPECT_EQ(book::VolumeName("Book", 1), "Book");
  EXPECT_EQ(book::VolumeName("Book", 2), "Book2");
  EXPECT_EQ(book::VolumeName("Book", 12), "Book12");
}

}  // namespace
