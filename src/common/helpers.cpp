/*
 * Implements the shared helpers on top of the standard library. The program-folder, version and
 * process calls pass straight to the platform layer. Folder deletion, integer parsing, splitting
 * and case mapping work on std::string bytes directly. Splitting and pairing trim each piece with
 * TrimText.
 */
#include "common/helpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/version.h"

std::string GetAppPath() { return platform::ProgramFolder(); }

std::string GetFileVersionText(const std::string& path) { return platform::ReadVersionStamp(path); }

bool DeleteFolder(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  std::error_code ec;
  // symlink_status makes a symbolic link count as not a folder, so it is never followed. A missing
  // path or a plain file gives false without deleting anything.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) return false;
  std::filesystem::remove_all(p, ec);
  // Success needs both no error from remove_all and the path being gone afterwards.
  return !ec && !std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

void KillProcessByPath(const std::string& path) { platform::TerminateProcessesByPath(path); }

bool TryStrToInt(const std::string& text, int& out) {
  // Texts longer than 16 characters are refused before parsing. The ERANGE and INT bounds checks
  // then make "-2147483648" pass and "2147483648" fail.
  if (text.empty() || text.size() > 16) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

int StrToIntDef(const std::string& text, int def) {
  int v;
  return TryStrToInt(text, v) ? v : def;
}

std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

void SplitText(const std::string& text, const std::string& delimiter, std::vector<std::string>& list) {
  list.clear();
  if (text.empty()) return;
  size_t start = 0;
  if (!delimiter.empty()) {
    // Each field ends at a delimiter, so "a,,b" with "," gives "a", "", "b". A trailing delimiter
    // adds no empty last field, and an empty delimiter yields the whole trimmed text as one field.
    for (size_t at; (at = text.find(delimiter, start)) != std::string::npos; start = at + delimiter.size())
      list.push_back(TrimText(text.substr(start, at - start)));
  }
  if (start < text.size()) list.push_back(TrimText(text.substr(start)));
}

void SplitPair(const std::string& text, char ch, std::string& left, std::string& right) {
  size_t at = text.find(ch);
  if (at == std::string::npos) {
    left = TrimText(text);
    right.clear();
    return;
  }
  left = TrimText(text.substr(0, at));
  right = TrimText(text.substr(at + 1));
}

std::string ReplaceFirst(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  size_t at = text.find(pattern);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, pattern.size(), replacement);
  return out;
}

int FirstFoundPos(int a, int b, int not_found) {
  if (a == not_found) return b;
  if (b == not_found) return a;
  // When neither is not_found the smaller wins; FirstFoundPos(5, 0, 0) gives 5, and
  // FirstFoundPos(7, 3, 0) gives 3.
  return a < b ? a : b;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) { return LowerAscii(a) == LowerAscii(b); }
