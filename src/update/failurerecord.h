#pragma once
// The record of the last failed update ("Update/UpdateFailed.ini"): why it
// failed, which files failed at which offered version, how often each failed at
// that version, and whether the user has been told.
//
//   [Failure]
//   Reason=更新包无法解开：pack.zip：…
//   Told=0
//   [FileVer]
//   pack.zip=1.0.0.2
//   [Times]
//   pack.zip=1
#include <string>
#include <vector>

#include "platform/inifile.h"

struct TFailedFile {
  std::string Name;     // as the waiting list spells it
  std::string Version;  // the version it was downloaded at
};

class TUpdateFailures {
 public:
  // A version that failed this often is not downloaded again until the server
  // offers another one.
  static constexpr int kSkipAfter = 2;

  explicit TUpdateFailures(std::string path);

  // A failed run: its reason (one line) and the files that failed. A file that
  // failed before at the same version counts once more; at another version it
  // starts again at one. The reason waits to be told. Throws IniError.
  void Record(const std::string& reason, const std::vector<TFailedFile>& files);
  // True, with the reason, when a failure has not been told yet.
  bool Untold(std::string& reason) const;
  void MarkTold();
  // The files of the record with the version each last failed at.
  std::vector<TFailedFile> Files() const;
  // How often `name` failed at exactly `version`.
  int Times(const std::string& name, const std::string& version) const;
  // `name` was installed: its failures no longer count. The record goes once it
  // holds no file and has been told. Throws IniError.
  void Forget(const std::string& name);

 private:
  void RemoveWhenEmpty();
  platform::IniFile ini_;
};
