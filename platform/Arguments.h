// The program's command line and console, as the rest of the program wants
// them: arguments in UTF-8, output in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, in UTF-8. POSIX hands them over
// as they are; Windows reads its wide command line, so that a name in any
// script arrives whole rather than as the code page's question marks.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A book given on the command line, as the system's shells leave it to the
// program: a POSIX shell has expanded '*' and '?' before the program starts,
// so the argument is the one file. Windows' shells (cmd, PowerShell) pass
// them on, so there a pattern in the file name is expanded here into the
// files it matches, sorted by name, each written with the folder as it was
// given; a pattern that matches no file stays as it is, to be reported.
std::vector<std::string> ExpandBookArgument(const std::string& argument);

// Lets the console show and take UTF-8 (Windows: its code page 65001); the
// previous pages come back when the program ends. Nothing to do on POSIX.
void UseUtf8Console();

}  // namespace platform
