/*
 * Pictures go one by one through a pixel budget shared by the whole book; failures are logged at
 * once, but budget refusals are only counted until Finish reports them.
 */
#include "app/input/BookPictures.h"

#include "app/input/InputCancel.h"

namespace bookinput {

TBookPictures::TBookPictures(TBookInput& book, const std::atomic<bool>* cancel, uint64_t bookPixels)
    : Book_(book), Budget_(bookPixels, cancel), BookPixels_(bookPixels) {}

std::string TBookPictures::Add(const std::string& bookName, std::span<const uint8_t> bytes) {
  CheckInputCancel(Budget_.Cancel());
  std::string problem;
  std::vector<uint8_t> png = ToPhonePng(bytes, kMaxPictureWidth, kMaxPictureHeight, problem, &Budget_);
  if (png.empty()) {
    // The refusal is recognised by its text, so the decoder must report exactly kBudgetSpent.
    if (problem == kBudgetSpent) {
      ++OverBudget_;
    } else {
      Skip(bookName, problem);
    }
    return "";
  }
  // Taken only after decoding succeeds, so a skipped picture uses up no name.
  std::string name = Names_.Take(bookName);
  Book_.Pictures.push_back({name, std::move(png)});
  return name;
}

void TBookPictures::Skip(const std::string& bookName, const std::string& problem) {
  Book_.LogLines.push_back("Предупреждение: изображение «" + bookName + "» пропущено: " + problem + ".");
}

void TBookPictures::Finish() {
  if (OverBudget_ == 0) return;
  // Whole millions, rounded down: 2'500'000 shows as 2.
  Book_.LogLines.push_back("Предупреждение: пропущено изображений: " + std::to_string(OverBudget_) +
                           " — все изображения книги вместе больше " + std::to_string(BookPixels_ / 1'000'000) +
                           " млн точек.");
  OverBudget_ = 0;
}

}  // namespace bookinput
