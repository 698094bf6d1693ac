#pragma once
// Reading an update package: every entry is checked and its data read in full
// (so a CRC error shows before anything is installed) into a staging folder.
// The staged files reach the disk together when the journal is written.
#include <stdexcept>
#include <string>
#include <vector>

namespace patchmule {

class UnzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits on what one package may unpack to.
inline constexpr size_t kMaxPackageEntries = 100000;
inline constexpr unsigned long long kMaxPackageBytes = 1ull << 30;

struct StagedEntry {
  std::vector<std::string> parts;  // the entry's path, one component each (file-system names)
  bool directory = false;
  int mode = -1;                   // permission bits stored in the archive; -1 when it has none
  std::string data;                // a file's staged copy inside the staging folder
};

// Reads the zip archive and writes each file's data into `staging` (an existing,
// empty folder) under a numbered name. Entry names are UTF-8 where the archive
// flags them so or where they are valid UTF-8, GBK otherwise, and come out as
// UTF-8 file-system names whatever the user's locale. Throws UnzipError, with a
// reason in Chinese (GBK), for an archive that cannot
// be read, a damaged entry, a name that is absolute or holds "..", a link or
// device entry, an encrypted entry or a package over the limits.
// Staged names start with `prefix` (several packages share one staging folder).
std::vector<StagedEntry> StageArchive(const std::string& archive, const std::string& staging,
                                      const std::string& prefix = "");

}  // namespace patchmule
