#include "app/core/TitleName.h"

#include "app/core/MidletName.h"

namespace book {

std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors) {
  std::string named = title.empty() && !authors.empty() ? authors.front() : title;
  // A slash would make the rest of the title a file name.
  for (char& c : named) {
    if (c == '/') c = ' ';
  }
  std::string name;
  for (const char c : MidletNameFromPath(named + ".txt", TNameSpelling::nsReadable)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name.push_back(c);
  }
  return name.substr(0, 40);
}

std::string SettleMidletName(const TBookSettings& settings, const bookinput::TBookInput& input, std::string& bookName,
                             const std::string& givenProblem) {
  std::string problem = givenProblem;
  if (settings.NameFromTitle && input.Format != bookinput::TBookFormat::bfText) {
    if (const std::string titled = MidletNameFromTitle(input.Title, input.Authors); !titled.empty()) {
      bookName = titled;
      problem = MidletNameProblem(bookName);
    }
  }
  if (problem.empty() && settings.NameTaken) problem = settings.NameTaken(bookName);
  return problem;
}

}  // namespace book
