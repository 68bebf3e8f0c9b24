// What a reader of a markup book made of it, and the check that a new reader
// makes of a book exactly what its reference reader made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/input/BookInput.h"

namespace testinput {

struct TOutcome {
  std::string Error;
  bookinput::TBookInput Book;
};

inline void ExpectSameOutcome(const TOutcome& got, const TOutcome& reference) {
  EXPECT_EQ(got.Error, reference.Error);
  // A refused book is dropped whole: what was filled in before matters not.
  if (!reference.Error.empty()) return;
  EXPECT_EQ(std::string(got.Book.Text.begin(), got.Book.Text.end()),
            std::string(reference.Book.Text.begin(), reference.Book.Text.end()));
  EXPECT_EQ(got.Book.Title, reference.Book.Title);
  EXPECT_EQ(got.Book.Authors, reference.Book.Authors);
  EXPECT_EQ(got.Book.Encoding, reference.Book.Encoding);
  EXPECT_EQ(got.Book.Replaced, reference.Book.Replaced);
  EXPECT_EQ(got.Book.LogLines, reference.Book.LogLines);
  ASSERT_EQ(got.Book.Pictures.size(), reference.Book.Pictures.size());
  for (size_t i = 0; i < reference.Book.Pictures.size(); ++i) {
    EXPECT_EQ(got.Book.Pictures[i].Name, reference.Book.Pictures[i].Name);
    EXPECT_EQ(got.Book.Pictures[i].Png, reference.Book.Pictures[i].Png);
  }
}

inline std::string Repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace testinput
