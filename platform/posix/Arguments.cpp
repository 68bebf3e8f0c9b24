/*
 * Hands over the arguments as they came, less the program's name; book arguments and the console
 * need no treatment here.
 */
#include "platform/Arguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::vector<std::string> ExpandBookArgument(const std::string& argument) { return {argument}; }

void UseUtf8Console() {}

}  // namespace platform
