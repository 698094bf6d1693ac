#include "downloads/safename.h"

#include <cstring>

#include "common/helpers.h"
#include "platform/codepage.h"

namespace downloads {
namespace {

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Names Windows keeps for devices, with or without an extension.
bool IsDeviceName(const std::string& name) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                         "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                         "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  const std::string stem = UpperAscii(name.substr(0, name.find('.')));
  for (const char* d : kDevices)
    if (stem == d) return true;
  return false;
}

bool IsBlankOrDot(char c) { return c == '.' || c == ' '; }

}  // namespace

std::string SafeFileName(const std::string& gbk) {
  // Characters are taken whole: a GBK trail byte may be "\" or "|" and is kept.
  std::string out;
  size_t utf8_bytes = 0;
  for (size_t i = 0; i < gbk.size();) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    std::string ch;
    if (IsLeadByte(c) && i + 1 < gbk.size() && IsTrailByte(static_cast<unsigned char>(gbk[i + 1]))) {
      ch = gbk.substr(i, 2);
      i += 2;
    } else {
      ++i;
      if (c >= 0x80) continue;  // a stray byte of no character
      if (c < 0x20 || c == 0x7F) ch = " ";
      else if (std::strchr("/\\<>:\"|?*", c)) ch = "_";
      else ch = std::string(1, static_cast<char>(c));
    }
    const size_t size = platform::GbkToUtf8(ch).size();
    if (utf8_bytes + size > kMaxNameBytes) break;
    utf8_bytes += size;
    out += ch;
  }
  size_t start = 0;
  while (start < out.size() && IsBlankOrDot(out[start])) ++start;
  out.erase(0, start);
  // A trail byte is never "." or " ": the last byte is a character of its own.
  while (!out.empty() && IsBlankOrDot(out.back())) out.pop_back();
  if (out.empty()) return "_";
  if (IsDeviceName(out)) out = "_" + out;
  return out;
}

std::string UniqueName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string name = base + " (" + std::to_string(n) + ")";
    if (!taken(name)) return name;
  }
}

}  // namespace downloads
