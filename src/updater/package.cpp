#include "updater/package.h"

#include <fcntl.h>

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
#include "update/ftpclient.h"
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
// one file system), 0700. It goes with its content, unless it must stay for the
// next run to finish its journal.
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

std::string Shown(const std::string& path) { return "“" + platform::PathForMessage(path) + "”"; }

// The plan: every folder to create and every file to place, decided before
// anything changes. Paths are relative to the destination and take the letter
// case of what exists, or of what the plan already creates. No path passes
// through a link.
class Plan {
 public:
  explicit Plan(std::string destination) : destination_(std::move(destination)) {}

  // The folder of the first `count` components ("" or ending with "/"); folders
  // that are missing are planned, unless `existing` (then they must exist or be
  // planned already).
  std::string Folder(const std::vector<std::string>& parts, size_t count, bool existing) {
    std::string rel;
    for (size_t i = 0; i < count; ++i) {
      const std::string path = rel + Child(rel, parts[i]);
      const std::string full = destination_ + path;
      struct stat st;
      if (lstat(full.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) throw UnzipError("目标路径中有链接" + Shown(path));
        if (!S_ISDIR(st.st_mode)) throw UnzipError("文件夹" + Shown(path) + "处已有同名文件");
      } else if (files_.count(LowerAscii(path))) {
        throw UnzipError("文件夹" + Shown(path) + "处已有同名文件");
      } else if (!planned_.count(LowerAscii(path))) {
        if (existing) throw UnzipError("目标文件夹" + Shown(path) + "不存在");
        planned_[LowerAscii(path)] = path;
        steps_.push_back({true, path, "", ""});
      }
      rel = path + "/";
    }
    return rel;
  }

  // A file at `parts`, its new content `staged` (a name in the staging folder);
  // `stored` the mode the archive stored for a new file (-1 for none).
  void File(const std::vector<std::string>& parts, const std::string& staged, int stored, bool existing_folder) {
    const std::string dir = Folder(parts, parts.size() - 1, existing_folder);
    const std::string path = dir + Child(dir, parts.back());
    const std::string full = destination_ + path;
    if (!StaysInside(destination_, full)) throw UnzipError("文件通向程序目录之外：" + platform::PathForMessage(path));
    if (!files_.insert(LowerAscii(path)).second || planned_.count(LowerAscii(path)))
      throw UnzipError("文件重复：" + platform::PathForMessage(path));
    struct stat st;
    const bool exists = lstat(full.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw UnzipError("文件" + Shown(path) + "处已有同名文件夹");
    // What it replaces keeps its mode: a program stays runnable whatever the
    // archive says. A stored mode is for new files only.
    modes_.push_back(exists && S_ISREG(st.st_mode) ? ModeFor(full, parts.back()) : ModeForNew(parts.back(), stored));
    steps_.push_back({false, path, exists ? "old-" + std::to_string(steps_.size()) : "", staged});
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
// folder in their place), into the update folder, or into a staging folder.
void CheckNotReserved(const StagedEntry& e) {
  if (IsReservedName(e.parts[0]))
    throw UnzipError("更新包含有保留的文件名：" + platform::PathForMessage(e.parts[0]));
  for (const std::string& part : e.parts)
    if (HasReservedPrefix(part))
      throw UnzipError("更新包含有保留的文件名：" + platform::PathForMessage(part));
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

std::vector<std::string> Parts(const std::string& relative) {
  std::vector<std::string> parts;
  if (!SplitRelativePath(relative, false, parts) || parts.empty())
    throw UnzipError("不安全的目标路径" + Shown(relative));
  return parts;
}

}  // namespace

class TUpdateTransaction::Impl {
 public:
  explicit Impl(const std::string& destination)
      : dest_(destination.empty() || destination.back() == '/' ? destination : destination + "/"),
        staging_(dest_),
        plan_(dest_) {}

  std::string NewStagedName(const std::string& kind) { return kind + "-" + std::to_string(++staged_); }

  std::string dest_;
  StagingFolder staging_;
  Plan plan_;
  size_t staged_ = 0;
};

TUpdateTransaction::TUpdateTransaction(const std::string& destination) : impl_(std::make_unique<Impl>(destination)) {}

TUpdateTransaction::~TUpdateTransaction() = default;

void TUpdateTransaction::AddBytes(const std::string& bytes, const std::string& relative) {
  const std::vector<std::string> parts = Parts(relative);
  const std::string staged = impl_->NewStagedName("file");
  try {
    // Flushed with the whole staging folder when the journal is written.
    platform::WriteFileAtomically(impl_->staging_.path() + staged, bytes, 0600, platform::Durability::Replaceable);
  } catch (const platform::FileError& e) {
    throw UnzipError(e.what());
  }
  impl_->plan_.File(parts, staged, -1, true);
}

void TUpdateTransaction::AddFile(const std::string& source, const std::string& relative) {
  std::string bytes;
  int error = 0;
  if (platform::ReadFileBounded(source, kMaxUpdateFileSize, bytes, &error) != platform::ReadResult::Read)
    throw UnzipError(Describe("无法读取文件", source, error));
  AddBytes(bytes, relative);
}

int TUpdateTransaction::AddPackage(const std::string& archive) {
  const std::vector<StagedEntry> entries =
      StageArchive(archive, impl_->staging_.path(), "p" + std::to_string(++impl_->staged_) + "-");
  int files = 0;
  for (const StagedEntry& e : entries) {
    CheckNotReserved(e);
    if (e.directory) {
      impl_->plan_.Folder(e.parts, e.parts.size(), false);
    } else {
      impl_->plan_.File(e.parts, e.data.substr(e.data.rfind('/') + 1), e.mode, false);
      ++files;
    }
  }
  return files;
}

void TUpdateTransaction::Commit() {
  const std::string& staging = impl_->staging_.path();
  const std::vector<TJournalStep>& steps = impl_->plan_.Steps();
  try {
    update::WriteJournal(staging, steps);
  } catch (const platform::FileError& e) {
    throw UnzipError(e.what());
  }
  StopPoint stop;
  stop.Reached();
  try {
    Carry(impl_->dest_, staging, impl_->plan_, stop);
  } catch (const UnzipError& e) {
    std::string error;
    if (!update::RollBack(impl_->dest_, staging, steps, error)) {
      impl_->staging_.Keep();  // its journal finishes the roll-back at the next start
      throw UnzipError(std::string(e.what()) + "；" + error);
    }
    throw;
  }
  update::SyncTargets(impl_->dest_, steps);
}

}  // namespace patchmule
