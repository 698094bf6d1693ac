#pragma once
// Installing an update package whole or not at all.
#include <string>

namespace patchmule {

// Unpacks every entry of the zip archive into a staging folder inside
// `destination`, plans where each goes (each path found by the folder's
// letter-case rule), writes that plan as the staging folder's journal, then moves
// each file into place by rename. Answers the number of files placed. Any failure
// (a damaged or hostile archive, a folder where a file goes, a rename that fails)
// puts every file back as it was, removes the staging folder and throws
// UnzipError with a reason in Chinese. A run killed half-way leaves the journal
// for update::RecoverInterruptedPackages.
int InstallPackage(const std::string& archive, const std::string& destination);

}  // namespace patchmule
