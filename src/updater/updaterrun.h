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

// The whole run, in the program folder. A failure inside the guarded sequence, or
// any file that could not be installed, is recorded for Quillvex to tell, opens
// the download page and leaves Quillvex stopped.
void Run();

// A file of the waiting list that was not installed, and why (GBK).
struct TSkippedFile {
  TFailedFile File;
  std::string Reason;
};

// Installs every file of "Renewal.Ini" in `update_folder` in list order, each one
// taken off the list once it is in place and recorded; answers the files that
// could not be installed (each logged with its reason). A package that cannot be
// installed ends the run there: the files after it stay on the list.
std::vector<TSkippedFile> ApplyUpdates(const std::string& update_folder, const std::string& target_folder);
// Installs the package whole (see InstallPackage) and deletes the archive when
// files came out of it; throws UnzipError naming the archive and the reason.
void UnzipPackage(const std::string& archive, const std::string& destination);
// Starts the main program with "UPDATE" when it exists; throws StartError when it
// exists but cannot be started.
void StartMainProgram(const std::string& path);
void OpenDownloadPage(const std::string& key);

inline constexpr char kMainProgram[] = "Quillvex";

}  // namespace patchmule
