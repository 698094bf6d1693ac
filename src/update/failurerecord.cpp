/*
 * Keeps the update failure record in an ini file with three sections. "Failure" holds the reason
 * and a told flag, "FileVer" the version each file failed at, and "Times" how often it failed
 * there. Record raises the counts and resets Told to 0. MarkTold and Forget delete the whole file
 * once it lists no file and its reason has been told.
 */
#include "update/failurerecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/helpers.h"

namespace {
constexpr char kFailure[] = "Failure";
constexpr char kFiles[] = "FileVer";
constexpr char kTimes[] = "Times";

// An ini value is one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return TrimText(text);
}

// Example: "Update/UpdateFailed.ini" gives "Update/"; a path without a slash gives "", since npos
// plus one wraps to 0.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
}  // namespace

TUpdateFailures::TUpdateFailures(std::string path) : ini_(std::move(path)) {}

void TUpdateFailures::Record(const std::string& reason, const std::vector<TFailedFile>& files) {
  mkdir(FolderOf(ini_.Path()).c_str(), 0755);
  for (const TFailedFile& f : files) {
    const int before = Times(f.Name, f.Version);
    ini_.WriteString(kFiles, f.Name, f.Version);
    ini_.WriteInteger(kTimes, f.Name, before + 1);
  }
  ini_.WriteString(kFailure, "Reason", OneLine(reason));
  ini_.WriteInteger(kFailure, "Told", 0);
}

bool TUpdateFailures::Untold(std::string& reason) const {
  // A missing Told key, or any value other than 0, counts as told.
  if (!ini_.ValueExists(kFailure, "Told") || ini_.ReadInteger(kFailure, "Told", 1) != 0) return false;
  reason = ini_.ReadString(kFailure, "Reason", "");
  return true;
}

void TUpdateFailures::MarkTold() {
  ini_.WriteInteger(kFailure, "Told", 1);
  RemoveWhenEmpty();
}

std::vector<TFailedFile> TUpdateFailures::Files() const {
  std::vector<TFailedFile> out;
  for (const std::string& name : ini_.ReadSection(kFiles)) out.push_back({name, ini_.ReadString(kFiles, name, "")});
  return out;
}

int TUpdateFailures::Times(const std::string& name, const std::string& version) const {
  // A different version yields 0 even though an old count is still stored.
  if (!ini_.ValueExists(kFiles, name) || ini_.ReadString(kFiles, name, "") != version) return 0;
  return ini_.ReadInteger(kTimes, name, 0);
}

void TUpdateFailures::Forget(const std::string& name) {
  if (!ini_.ValueExists(kFiles, name)) return;
  ini_.DeleteKey(kFiles, name);
  ini_.DeleteKey(kTimes, name);
  RemoveWhenEmpty();
}

void TUpdateFailures::RemoveWhenEmpty() {
  std::string reason;
  // The file goes only when no file is listed and no reason waits to be told.
  if (ini_.ReadSection(kFiles).empty() && !Untold(reason)) unlink(ini_.Path().c_str());
}
