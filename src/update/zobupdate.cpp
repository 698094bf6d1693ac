/*
 * Reads the "FileVer" section of a version list into parallel name and version vectors, and
 * compares four-field version texts. LoadFromFile must come first, because VersionOf reads through
 * the ini object it keeps.
 */
#include "update/zobupdate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/helpers.h"

void TZobUpdate::LoadFromFile(const std::string& path) {
  ini_ = std::make_unique<platform::IniFile>(path);
  Names = ini_->ReadSection("FileVer");
  Versions.clear();
  for (const std::string& n : Names) Versions.push_back(ini_->ReadString("FileVer", n, kDefaultVersion));
}

std::string TZobUpdate::NameAt(int index) const {
  return index >= 0 && index < Count() ? Names[static_cast<size_t>(index)] : std::string();
}

std::string TZobUpdate::VersionAt(int index) const {
  return index >= 0 && index < Count() ? Versions[static_cast<size_t>(index)] : std::string(kDefaultVersion);
}

std::string TZobUpdate::VersionOf(const std::string& name) const {
  return ini_ ? ini_->ReadString("FileVer", name, kDefaultVersion) : std::string(kDefaultVersion);
}

bool ParseVersion(const std::string& text, TVersion& out) {
  std::vector<std::string> fields;
  SplitText(text, ".", fields);
  if (fields.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) out.v[i] = StrToIntDef(fields[i], 0);
  return true;
}

bool IsNewerVersion(const std::string& installed, const std::string& offered) {
  TVersion a{}, b{};
  if (!ParseVersion(installed, a) || !ParseVersion(offered, b)) return false;
  for (int i = 0; i < 4; ++i)
    if (b.v[i] > a.v[i]) return true;
  return false;
}
