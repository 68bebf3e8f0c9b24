/*
 * Settles the midlet's name and the problem that goes with it, leaving the naming rule itself to
 * TitleMidletName and SettleName.
 */
#include "app/core/TitleName.h"

#include "app/core/MidletName.h"
#include "app/core/request/RunRequest.h"

namespace book {

std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors) {
  return TitleMidletName(title, authors);
}

std::string SettleMidletName(const TBookSettings& settings, const bookinput::TBookInput& input, std::string& bookName,
                             const std::string& givenProblem) {
  std::string problem = givenProblem;
  if (settings.NameFromTitle) {
    TRunOptions options;
    options.Exact = settings.Exact;
    const TNameProposal settled = SettleName(TBookOrder{settings.SourcePath, {}}, options, input);
    if (settled.Source == TNameSource::nsTitle) {
      bookName = settled.Name;
      // givenProblem belonged to the replaced name, so the new one is checked afresh.
      problem = MidletNameProblem(bookName);
    }
  }
  // NameTaken is asked only about a name with no problem so far.
  if (problem.empty() && settings.NameTaken) problem = settings.NameTaken(bookName);
  return problem;
}

}  // namespace book
