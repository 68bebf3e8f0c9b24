/*
 * Proposes a midlet name by reading the book itself and passing its title, or its first author
 * when the title is empty, through the rules for file names.
 */
#include "app/core/TitleName.h"

#include <algorithm>
#include <exception>

#include "app/core/MidletName.h"
#include "app/input/BookInput.h"

namespace book {

std::string MidletNameFromTitle(const std::string& source, const std::string& encoding) {
  bookinput::TInputSettings input;
  input.Encoding = encoding;
  try {
    const bookinput::TBookInput found = bookinput::ReadBook(source, input);
    if (found.Format == bookinput::TBookFormat::bfText) return "";
    std::string title = found.Title.empty() && !found.Authors.empty() ? found.Authors.front() : found.Title;
    // Keeps a title such as "A/B" one name, not a path whose last part is B.
    std::replace(title.begin(), title.end(), '/', ' ');
    std::string name;
    for (char c : MidletNameFromPath(title + ".txt")) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name.push_back(c);
    }
    return name.substr(0, 40);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace book
