#pragma once
// Version lists (section "FileVer" of the update ini files) and the comparison
// that decides that an offered version is newer.
#include <memory>
#include <string>
#include <vector>

#include "platform/inifile.h"

inline constexpr char kDefaultVersion[] = "1.0.0.0";

class TZobUpdate {
 public:
  void LoadFromFile(const std::string& path);
  int Count() const { return static_cast<int>(Names.size()); }
  std::string NameAt(int index) const;
  std::string VersionAt(int index) const;
  // Looked up in the file at the time of the call.
  std::string VersionOf(const std::string& name) const;

  std::vector<std::string> Versions;
  std::vector<std::string> Names;

 private:
  std::unique_ptr<platform::IniFile> ini_;
};

struct TVersion {
  int v[4];
};
// Exactly four "."-separated fields; a field that is not a number counts as 0.
bool ParseVersion(const std::string& text, TVersion& out);
// True when some position of the offered version is greater than the same
// position of the installed one (positions looked at from the first; a smaller
// one never decides). A text that does not have four fields is not newer.
bool IsNewerVersion(const std::string& installed, const std::string& offered);
