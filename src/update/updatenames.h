#pragma once
// Names of update files, as the server's list and the version files give them
// (GBK, as all text in memory), and the names they take on disk (UTF-8).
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

// The files the two programs keep for themselves in the program folder and in
// "Update": the version lists, the user's stores, the failure record, the lock
// and the programs' own folders. An update may never bring a file of these
// names (any letter case), or it would overwrite the waiting list, the user's
// data or the record of what is installed, or plant a journal of its own.
bool IsReservedName(const std::string& name);
// A name that starts like a staging folder or Quillvex's private folder.
bool HasReservedPrefix(const std::string& name);

// The name a GBK text takes on disk: its UTF-8 form. Empty when the text is not
// GBK (a byte sequence that would not come back the same).
std::string FileSystemName(const std::string& gbk);

// A name read from disk or from an archive, as UTF-8: kept when it is valid
// UTF-8, else read as GBK. Empty when it is neither.
std::string NameAsUtf8(const std::string& raw);
