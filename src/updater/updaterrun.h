#pragma once
// Patchmule's one run: terminate Quillvex, copy the downloaded files into place,
// unpack the packages among them, record their versions, restart Quillvex.
#include <stdexcept>
#include <string>

namespace patchmule {

class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole run, in the program folder. A failure inside the guarded sequence
// opens the download page and leaves Quillvex stopped.
void Run();

void ApplyUpdates(const std::string& update_folder, const std::string& target_folder);
// Copies atomically, deletes the source and (with `record`) records the version;
// false when the copy failed.
bool InstallUpdateFile(const std::string& source, const std::string& destination, bool record = true);
void RecordInstalledVersion(const std::string& folder, const std::string& name);
// Installs the package whole (see InstallPackage) and deletes the archive when
// files came out of it; throws UnzipError naming the archive and the reason.
void UnzipPackage(const std::string& archive, const std::string& destination);
// Starts the main program with "UPDATE" when it exists; throws StartError when it
// exists but cannot be started.
void StartMainProgram(const std::string& path);
void OpenDownloadPage(const std::string& key);

inline constexpr char kMainProgram[] = "Quillvex";

}  // namespace patchmule
