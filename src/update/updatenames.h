#pragma once
// Names of update files, as the server's list and the version files give them.
#include <string>

// A byte that may follow a GBK lead byte: 0x40..0xFE but 0x7F. "/" and NUL never are.
inline bool IsGbkTrailByte(char byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// One plain file name: not empty, not "." or "..", and no "/" or "\" character.
// The bytes are GBK, so a trail byte 0x5C inside a two-byte character is not a "\".
inline bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 0 || c == '/' || c == '\\') return false;
    if (c >= 0x81 && c <= 0xFE && i + 1 < name.size() && IsGbkTrailByte(name[i + 1])) ++i;  // one character
  }
  return true;
}
