#pragma once
// qvx, the command-line client: the catalogue, the HTTP client and the stores
// without a window. Output is UTF-8, one record a line, fields TAB-separated.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs one command line (without the program name); returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
