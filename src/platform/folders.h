#pragma once
// Program folder and file names built from it. Names resolve as on a file system
// that ignores letter case: an existing file or folder is found whatever the case
// of its name, and a new one is created with the case that the caller spells.
#include <string>

namespace platform {

// The folder of the running executable, ending with "/" (or the folder set by
// SetProgramFolder, which a command-line client uses to work on another copy).
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);

// `relative` uses "/" between components ("Update/Renewal.Ini"); a trailing "/"
// is kept. Each component that exists under a different case takes that case.
std::string ResolvePath(const std::string& folder, const std::string& relative);

// ResolvePath under the program folder.
std::string InProgramFolder(const std::string& relative);

}  // namespace platform
