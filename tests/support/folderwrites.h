#pragma once
// Counts what is written into one folder, as the kernel reports it (inotify): a
// check that "nothing was written" which a rewrite of the same bytes within one
// clock tick cannot pass.
#include <string>

namespace testsupport {

class FolderWrites {
 public:
  explicit FolderWrites(const std::string& folder);
  ~FolderWrites();
  FolderWrites(const FolderWrites&) = delete;
  FolderWrites& operator=(const FolderWrites&) = delete;

  // Changes to the entry `name` since the last call or the start of the watch:
  // each time a file of that name was closed after writing, renamed into place or
  // away, removed, or made as a folder. An atomic replacement counts once for the
  // file (and its temporary counts under its own name). Every name when empty.
  int Take(const std::string& name = "");

 private:
  int fd_;
};

}  // namespace testsupport
