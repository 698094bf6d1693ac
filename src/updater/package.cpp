#include "updater/package.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/folders.h"
#include "updater/targets.h"
#include "updater/unzip.h"

namespace patchmule {
namespace {

// A folder of its own inside the destination (so that every move is a rename on
// one file system), removed with whatever it still holds.
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& destination) {
    std::string pattern = destination + ".patchmule-staging-XXXXXX";
    if (!mkdtemp(pattern.data())) throw UnzipError("cannot create a staging folder in " + destination);
    path_ = pattern + "/";
  }
  ~StagingFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The moves into the destination, each one undone in reverse order on failure.
class Placement {
 public:
  Placement(std::string destination, std::string staging)
      : destination_(std::move(destination)), staging_(std::move(staging)) {}

  // The folder of the first `count` components, created where missing.
  std::string Folder(const std::vector<std::string>& parts, size_t count) {
    std::string dir = destination_;
    for (size_t i = 0; i < count; ++i) {
      const std::string next = platform::ResolvePath(dir, parts[i]);
      struct stat st;
      if (lstat(next.c_str(), &st) != 0) {
        if (mkdir(next.c_str(), 0755) != 0) throw UnzipError("cannot create the folder " + next);
        done_.push_back({next, "", true});
      } else if (S_ISLNK(st.st_mode) ? !(stat(next.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                          StaysInside(destination_, next))
                                     : !S_ISDIR(st.st_mode)) {
        throw UnzipError("a file stands where the package has the folder " + next);
      }
      dir = next + "/";
    }
    return dir;
  }

  void File(const StagedEntry& e) {
    const std::string target = platform::ResolvePath(Folder(e.parts, e.parts.size() - 1), e.parts.back());
    if (!StaysInside(destination_, target)) throw UnzipError("the entry leads out of the folder: " + target);
    struct stat st;
    const bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw UnzipError("a folder stands where the package has the file " + target);
    const mode_t mode = e.mode >= 0 ? static_cast<mode_t>(e.mode) : ModeFor(target, e.parts.back());
    if (chmod(e.data.c_str(), mode) != 0) throw UnzipError("cannot set the mode of " + e.data);
    std::string backup;
    if (exists) {
      backup = staging_ + "old-" + std::to_string(done_.size());
      if (rename(target.c_str(), backup.c_str()) != 0) throw UnzipError("cannot move aside " + target);
    }
    if (rename(e.data.c_str(), target.c_str()) != 0) {
      if (exists) rename(backup.c_str(), target.c_str());
      throw UnzipError("cannot move into place " + target);
    }
    done_.push_back({target, backup, false});
  }

  void Undo() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
      if (it->folder)
        rmdir(it->path.c_str());
      else if (it->backup.empty())
        unlink(it->path.c_str());
      else
        rename(it->backup.c_str(), it->path.c_str());
    }
    done_.clear();
  }

 private:
  struct Step {
    std::string path;    // a folder made or a file placed
    std::string backup;  // the file it replaced, moved aside; empty when new
    bool folder;
  };
  std::string destination_, staging_;
  std::vector<Step> done_;
};

}  // namespace

int InstallPackage(const std::string& archive, const std::string& destination) {
  std::string dest = destination;
  if (dest.empty() || dest.back() != '/') dest += '/';
  StagingFolder staging(dest);
  const std::vector<StagedEntry> entries = StageArchive(archive, staging.path());
  Placement placement(dest, staging.path());
  int files = 0;
  try {
    for (const StagedEntry& e : entries) {
      if (e.directory) {
        placement.Folder(e.parts, e.parts.size());
      } else {
        placement.File(e);
        ++files;
      }
    }
  } catch (...) {
    placement.Undo();
    throw;
  }
  return files;
}

}  // namespace patchmule
