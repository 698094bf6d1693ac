/*
 * Decides which names an update may not bring, by comparing them case-insensitively with the fixed
 * reserved names and prefixes, and turns GBK names into their UTF-8 names on disk.
 */
#include "update/updatenames.h"

#include "common/helpers.h"
#include "platform/codepage.h"
#include "update/updatefiles.h"

bool IsReservedName(const std::string& name) {
  for (const char* reserved : kReservedNames)
    if (SameTextAscii(name, reserved)) return true;
  return HasReservedPrefix(name);
}

bool HasReservedPrefix(const std::string& name) {
  for (const char* prefix : kReservedPrefixes) {
    const std::string p = prefix;
    if (name.size() >= p.size() && SameTextAscii(name.substr(0, p.size()), p)) return true;
  }
  return false;
}

std::string FileSystemName(const std::string& gbk) {
  if (gbk.empty()) return {};
  std::string utf8 = platform::GbkToUtf8(gbk);
  // Converting back and comparing rejects any text the GBK-to-UTF-8 step would have altered or
  // lost, so a name is never mapped onto a different file.
  return platform::Utf8ToGbk(utf8) == gbk ? utf8 : std::string();
}

std::string NameAsUtf8(const std::string& raw) {
  if (platform::IsValidUtf8(raw)) return raw;
  return FileSystemName(raw);
}
