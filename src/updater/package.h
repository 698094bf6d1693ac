#pragma once
// Installing one update whole or not at all: every file of the run, the files
// of its packages and the new list of installed versions go into one staging
// folder inside the program folder; a plan of every folder to create and every
// file to place is written there as its journal (synced) before anything
// changes; then each file is moved into place by rename. Any failure puts every
// file back as it was. A run killed half-way leaves the journal for
// update::RecoverInterruptedPackages.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace patchmule {

class TUpdateTransaction {
 public:
  // Makes the staging folder inside `destination`. Throws UnzipError.
  explicit TUpdateTransaction(const std::string& destination);
  ~TUpdateTransaction();  // removes the staging folder unless a roll-back left it for the next run
  TUpdateTransaction(const TUpdateTransaction&) = delete;
  TUpdateTransaction& operator=(const TUpdateTransaction&) = delete;

  // Plans `source` to be placed at `relative` (file-system names, "/" between
  // them) under the destination. Its folder must exist already or be made by an
  // earlier step; no folder on the way may be a link. Throws UnzipError.
  void AddFile(const std::string& source, const std::string& relative);
  // The same for bytes given here (the new list of installed versions).
  void AddBytes(const std::string& bytes, const std::string& relative);
  // Plans every entry of the zip archive, relative to the destination. Answers
  // the number of files. Throws UnzipError for a damaged or hostile archive, a
  // folder where a file goes, a link on the way.
  int AddPackage(const std::string& archive);

  // Writes the journal and carries the plan out. On failure every step is put
  // back and UnzipError is thrown; when even that fails the staging folder
  // stays with its journal, for the next start to finish.
  void Commit();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace patchmule
