#pragma once
// Names of update files, as the server's list and the version files give them.
#include <string>

// One plain file name: not empty, not "." or "..", and no "/" or "\" character.
// The bytes are GBK, so a trail byte 0x5C inside a two-byte character is not a "\".
inline bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 0 || c == '/' || c == '\\') return false;
    if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) ++i;  // lead byte: its trail byte is part of it
  }
  return true;
}
