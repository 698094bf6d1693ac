#pragma once
// Patchmule's one run: terminate Quillvex, finish a package a killed run left
// half-installed, copy the downloaded files into place, unpack the packages
// among them, record their versions, restart Quillvex.
#include <stdexcept>
#include <string>
#include <vector>

#include "update/failurerecord.h"

namespace patchmule {

class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole run, in the program folder. Whatever happens, Quillvex is started
// again at the end. A failure inside the guarded sequence leaves the program
// folder as it was before the run, is recorded for Quillvex to tell and opens
// the download page.
void Run();

// Installs every file of "Renewal.Ini" in `update_folder` as one transaction,
// with the new list of installed versions; takes them off the list once all are
// in place. A file that cannot be installed fails the whole run before anything
// changes; a step that fails puts everything back. Throws (a std::runtime_error
// whose what() is the reason in Chinese).
void ApplyUpdates(const std::string& update_folder, const std::string& target_folder);
// Starts the main program with "UPDATE" when it exists; throws StartError when it
// exists but cannot be started.
void StartMainProgram(const std::string& path);
void OpenDownloadPage(const std::string& key);

inline constexpr char kMainProgram[] = "Quillvex";

}  // namespace patchmule
