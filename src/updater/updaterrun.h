#pragma once
// Patchmule's one run: terminate Quillvex, copy the downloaded files into place,
// unpack the packages among them, record their versions, restart Quillvex.
#include <string>

namespace patchmule {

// The whole run, in the program folder. A failure inside the guarded sequence
// opens the download page and leaves Quillvex stopped.
void Run();

void ApplyUpdates(const std::string& update_folder, const std::string& target_folder);
// Copies atomically and records the version; false when the copy failed.
bool InstallUpdateFile(const std::string& source, const std::string& destination);
void RecordInstalledVersion(const std::string& folder, const std::string& name);
void UnzipPackage(const std::string& archive, const std::string& destination);
void StartMainProgram(const std::string& path);
void OpenDownloadPage(const std::string& key);

inline constexpr char kMainProgram[] = "Quillvex";

}  // namespace patchmule
