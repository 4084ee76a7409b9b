// The program's command-line arguments as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace norva {

// The arguments after the program's name. Windows: read from the system's UTF-16 command
// line, since `argv` holds them in the ANSI code page, which cannot spell every file name;
// elsewhere `argv` as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace norva
