#include "updater/package.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "common/helpers.h"
#include "platform/fileio.h"
#include "platform/folders.h"
#include "update/journal.h"
#include "update/updatefiles.h"
#include "update/updatenames.h"
#include "updater/targets.h"
#include "updater/unzip.h"

namespace patchmule {
namespace {

using update::TJournalStep;

// Tests stop the run at a chosen point, as a kill or a power cut would: with
// QVX_TEST_STOP_PATCHMULE_AFTER=N Patchmule kills itself once the journal is
// written and N changes (a folder made, a file moved) are done. With
// QVX_TEST_PAUSE_PATCHMULE_AFTER=N it stops there (SIGSTOP) until continued.
class StopPoint {
 public:
  StopPoint() : stop_after_(Read("QVX_TEST_STOP_PATCHMULE_AFTER")), pause_after_(Read("QVX_TEST_PAUSE_PATCHMULE_AFTER")) {}
  void Reached() {
    if (stop_after_ >= 0 && changes_ == stop_after_) raise(SIGKILL);
    if (pause_after_ >= 0 && changes_ == pause_after_) raise(SIGSTOP);
  }
  void Changed() {
    ++changes_;
    Reached();
  }

 private:
  static long Read(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : -1;
  }
  long stop_after_, pause_after_;
  long changes_ = 0;
};

std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + "“" + platform::PathForMessage(path) + "”：" + platform::FileErrorText(error);
}

// A folder of its own inside the destination (so that every move is a rename on
// one file system). It goes with its content, unless it must stay for the next
// run to finish its journal.
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& destination) {
    std::string pattern = destination + update::kStagingPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) throw UnzipError(Describe("无法创建临时文件夹", pattern, errno));
    path_ = pattern + "/";
  }
  ~StagingFolder() {
    if (!keep_) update::RemoveStaging(path_);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// The plan: every folder to create and every file to place, decided before
// anything changes. Paths are relative to the destination and take the letter
// case of what exists, or of what the plan already creates.
class Plan {
 public:
  explicit Plan(std::string destination) : destination_(std::move(destination)) {}

  // The folder of the first `count` components ("" or ending with "/").
  std::string Folder(const std::vector<std::string>& parts, size_t count) {
    std::string rel;
    for (size_t i = 0; i < count; ++i) {
      const std::string path = rel + Child(rel, parts[i]);
      const std::string full = destination_ + path;
      struct stat st;
      if (lstat(full.c_str(), &st) == 0) {
        const bool ok = S_ISLNK(st.st_mode)
                            ? stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && StaysInside(destination_, full)
                            : S_ISDIR(st.st_mode);
        if (!ok) throw UnzipError("更新包中的文件夹“" + platform::PathForMessage(path) + "”处已有同名文件");
      } else if (files_.count(LowerAscii(path))) {
        throw UnzipError("更新包中的文件夹“" + platform::PathForMessage(path) + "”处已有同名文件");
      } else if (!planned_.count(LowerAscii(path))) {
        planned_[LowerAscii(path)] = path;
        steps_.push_back({true, path, "", ""});
      }
      rel = path + "/";
    }
    return rel;
  }

  void File(const StagedEntry& e) {
    const std::string dir = Folder(e.parts, e.parts.size() - 1);
    const std::string path = dir + Child(dir, e.parts.back());
    const std::string full = destination_ + path;
    if (!StaysInside(destination_, full)) throw UnzipError("更新包中的文件通向程序目录之外：" + platform::PathForMessage(path));
    if (!files_.insert(LowerAscii(path)).second || planned_.count(LowerAscii(path)))
      throw UnzipError("更新包中的文件重复：" + platform::PathForMessage(path));
    struct stat st;
    const bool exists = lstat(full.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw UnzipError("更新包中的文件“" + platform::PathForMessage(path) + "”处已有同名文件夹");
    // What it replaces keeps its mode: a program stays runnable whatever the
    // archive says. A stored mode is for new files only.
    modes_.push_back(exists ? ModeFor(full, e.parts.back()) : ModeForNew(e.parts.back(), e.mode));
    const std::string staged = e.data.substr(e.data.rfind('/') + 1);
    steps_.push_back({false, path, exists ? "old-" + staged.substr(staged.find('-') + 1) : "", staged});
  }

  const std::vector<TJournalStep>& Steps() const { return steps_; }
  // The mode of the n-th file step.
  mode_t FileMode(size_t n) const { return modes_[n]; }

 private:
  // The name `name` takes inside the folder `rel`: an entry that exists, or one
  // the plan creates, whatever its letter case; else `name` as spelled.
  std::string Child(const std::string& rel, const std::string& name) const {
    const std::string resolved = platform::ResolvePath(destination_ + rel, name);
    const std::string on_disk = resolved.substr(resolved.rfind('/') + 1);
    struct stat st;
    if (lstat(resolved.c_str(), &st) == 0) return on_disk;
    auto it = planned_.find(LowerAscii(rel + name));
    return it == planned_.end() ? name : it->second.substr(it->second.rfind('/') + 1);
  }

  std::string destination_;
  std::map<std::string, std::string> planned_;  // folders to create, by their lower-case path
  std::set<std::string> files_;                 // files to place, by their lower-case path
  std::vector<TJournalStep> steps_;
  std::vector<mode_t> modes_;
};

// A package may not put anything over the programs' own files (not even a
// folder in their place) nor into the update folder.
void CheckNotReserved(const StagedEntry& e) {
  if (IsReservedName(e.parts[0]))
    throw UnzipError("更新包含有保留的文件名：" + platform::PathForMessage(e.parts[0]));
  if (e.parts.size() > 1 && SameTextAscii(e.parts[0], kUpdateFolder))
    throw UnzipError("更新包含有更新文件夹中的文件：" + platform::PathForMessage(e.parts[0] + "/" + e.parts[1]));
}

// Carries out the plan step by step; throws UnzipError at the first step that fails.
void Carry(const std::string& dest, const std::string& staging, const Plan& plan, StopPoint& stop) {
  size_t file = 0;
  for (const TJournalStep& s : plan.Steps()) {
    const std::string target = dest + s.target;
    if (s.folder) {
      if (mkdir(target.c_str(), 0755) != 0) throw UnzipError(Describe("无法创建文件夹", target, errno));
      stop.Changed();
      continue;
    }
    const std::string data = staging + s.staged;
    if (chmod(data.c_str(), plan.FileMode(file++)) != 0) throw UnzipError(Describe("无法设置文件权限", data, errno));
    if (!s.backup.empty()) {
      if (rename(target.c_str(), (staging + s.backup).c_str()) != 0) throw UnzipError(Describe("无法移开文件", target, errno));
      stop.Changed();
    }
    if (rename(data.c_str(), target.c_str()) != 0) throw UnzipError(Describe("无法放置文件", target, errno));
    stop.Changed();
  }
}

}  // namespace

int InstallPackage(const std::string& archive, const std::string& destination) {
  std::string dest = destination;
  if (dest.empty() || dest.back() != '/') dest += '/';
  StagingFolder staging(dest);
  const std::vector<StagedEntry> entries = StageArchive(archive, staging.path());
  Plan plan(dest);
  int files = 0;
  for (const StagedEntry& e : entries) {
    CheckNotReserved(e);
    if (e.directory) {
      plan.Folder(e.parts, e.parts.size());
    } else {
      plan.File(e);
      ++files;
    }
  }
  try {
    update::WriteJournal(staging.path(), plan.Steps());
  } catch (const platform::FileError& e) {
    throw UnzipError(e.what());
  }
  StopPoint stop;
  stop.Reached();
  try {
    Carry(dest, staging.path(), plan, stop);
  } catch (const UnzipError& e) {
    std::string error;
    if (!update::RollBack(dest, staging.path(), plan.Steps(), error)) {
      staging.Keep();  // its journal finishes the roll-back at the next start
      throw UnzipError(std::string(e.what()) + "；" + error);
    }
    throw;
  }
  update::SyncTargets(dest, plan.Steps());
  return files;
}

}  // namespace patchmule
