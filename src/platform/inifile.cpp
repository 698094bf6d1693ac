/*
 * Implements IniFile by loading the file whole into Line records, each a physical line that keeps
 * its own line end. Every call works from a fresh load, so no state survives between calls except
 * path_. FindSection bounds a section and FindValue locates a key within it, both ignoring ASCII
 * case and taking the first match. Writes load with LoadForWrite and edit the line list in place,
 * so untouched lines, comments and line ends survive byte for byte. The lines are then joined and
 * the file replaced with WriteFileAtomically, with its failures rethrown as IniError.
 */
#include "platform/inifile.h"

#include "platform/fileio.h"


#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// Only ASCII letters fold, so GBK bytes compare exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Line ends are stripped only at the back, which is where they sit in a raw line.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One physical line of the file, kept with its own line end.
struct Line {
  // Includes the trailing "\n" (and any "\r" before it); only the last line may lack one.
  std::string raw;
  std::string_view Body() const { return Trim(raw); }
  bool IsSection(std::string* name) const {
    std::string_view b = Body();
    // A "[" without a "]" is not a header. Text after the "]" is ignored, so "[Main] ; note" names
    // Main.
    if (b.size() < 2 || b.front() != '[') return false;
    size_t close = b.find(']');
    if (close == std::string_view::npos) return false;
    if (name) *name = std::string(Trim(b.substr(1, close - 1)));
    return true;
  }
  bool IsKey(std::string* name, std::string* value) const {
    std::string_view b = Body();
    // Comment lines and "["-lines that failed as headers are not keys; a key name may be empty, as
    // in "=x".
    if (b.empty() || b.front() == ';' || b.front() == '[') return false;
    size_t eq = b.find('=');
    if (eq == std::string_view::npos) return false;
    if (name) *name = std::string(Trim(b.substr(0, eq)));
    // Inline comments are not stripped: "a=1 ;c" gives the value "1 ;c".
    if (value) *value = std::string(Trim(b.substr(eq + 1)));
    return true;
  }
};

// A final line without "\n" is kept as it is, so Join reproduces the original bytes exactly; an
// empty file yields no lines.
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
    lines.push_back({bytes.substr(start, end - start)});
    start = end;
  }
  return lines;
}

std::vector<Line> Load(const std::string& path) {
  std::string bytes;
  // Any read failure looks like an empty file, so every read then falls back to its default.
  if (!ReadWholeFile(path, bytes)) return {};
  return SplitLines(bytes);
}

// For a write: the lines of the file, or none for a missing one. A file that
// exists but cannot be read is never written over (the write would keep only
// its own key and lose the rest): IniError names it and the cause.
std::vector<Line> LoadForWrite(const std::string& path) {
  std::string bytes;
  int error = 0;
  switch (ReadFileBounded(path, kMaxTextFileSize, bytes, &error)) {
    case ReadResult::Read:
      return SplitLines(bytes);
    case ReadResult::Missing:
    case ReadResult::NotAFile:  // nothing to keep: a folder there makes the write fail on its own
      return {};
    // Any failed read other than Missing or NotAFile (for example TooLarge or a permission error)
    // aborts the write.
    default:
      throw IniError("无法读取文件“" + PathForMessage(path) + "”：" + FileErrorText(error) + "，未写入");
  }
}

// Index range [first, last) of the key lines of the section, first being the line
// after the header; npos when the section is missing.
struct SectionRange {
  size_t header = std::string::npos;
  // Index of the next header, or lines.size() when the section runs to the end of the file.
  size_t end = 0;
};

SectionRange FindSection(const std::vector<Line>& lines, const std::string& section) {
  SectionRange r;
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].IsSection(&name)) continue;
    // Once the section is found, the next header of any name ends it. A later header with the same
    // name is never merged, so only the first occurrence counts.
    if (r.header != std::string::npos) {
      r.end = i;
      return r;
    }
    if (EqualsNoCase(name, section)) r.header = i;
  }
  r.end = lines.size();
  return r;
}

bool FindValue(const std::vector<Line>& lines, const std::string& section, const std::string& key,
               std::string* value, size_t* index = nullptr) {
  SectionRange r = FindSection(lines, section);
  if (r.header == std::string::npos) return false;
  std::string name;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    // IsKey fills `value` for every key line it passes, so `value` is meaningful only when true is
    // returned.
    if (lines[i].IsKey(&name, value) && EqualsNoCase(name, key)) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

std::string Join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.raw;
  return out;
}

void EnsureLineEnd(std::vector<Line>& lines) {
  // Ends an unterminated last line with CRLF, so a header appended next starts on its own line.
  if (!lines.empty() && !lines.back().raw.empty() && lines.back().raw.back() != '\n') lines.back().raw += "\r\n";
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::string value;
  if (!FindValue(Load(path_), section, key, &value)) return def;
  // Quotes are stripped only when both ends match: 'x' gives x, while "x' is kept whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::string s = ReadString(section, key, "");
  if (s.empty()) return def;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // Only the leading decimal number counts, so "12px" gives 12. No digits, or a value outside long
  // or 32-bit int range, gives `def`.
  if (end == s.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int>(v);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any nonzero integer is true. A missing or unparsable value falls back through ReadInteger to
  // `def` as 1 or 0.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const {
  return FindSection(Load(path_), section).header != std::string::npos;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string v;
  return FindValue(Load(path_), section, key, &v);
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<Line> lines = Load(path_);
  SectionRange r = FindSection(lines, section);
  std::vector<std::string> keys;
  if (r.header == std::string::npos) return keys;
  std::string name;
  for (size_t i = r.header + 1; i < r.end; ++i)
    if (lines[i].IsKey(&name, nullptr)) keys.push_back(name);
  return keys;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::vector<Line> lines = LoadForWrite(path_);
  // The entry always ends with CRLF, and key and value are written unescaped.
  std::string entry = key + "=" + value + "\r\n";
  std::string old;
  size_t at = 0;
  if (FindValue(lines, section, key, &old, &at)) {
    // The value is replaced in place, and the key takes the caller's spelling.
    lines[at].raw = entry;
  } else {
    SectionRange r = FindSection(lines, section);
    if (r.header == std::string::npos) {
      EnsureLineEnd(lines);
      // A missing section is appended at the end of the file.
      lines.push_back({"[" + section + "]\r\n"});
      lines.push_back({entry});
    } else {
      // After the section's last non-blank line, so blank separators stay below.
      size_t pos = r.end;
      while (pos > r.header + 1 && lines[pos - 1].Body().empty()) --pos;
      // The line before the insert point may lack a line end, as in a file ending "[A]\r\nx=1"; it
      // gets CRLF so the new entry does not join it.
      if (pos > 0 && !lines[pos - 1].raw.empty() && lines[pos - 1].raw.back() != '\n') lines[pos - 1].raw += "\r\n";
      // Example: lines "[A]", "x=1", "", "[B]" give end 3; the blank line moves pos back to 2, so
      // the entry lands before the blank.
      lines.insert(lines.begin() + static_cast<long>(pos), Line{entry});
    }
  }
  try {
    WriteFileAtomically(path_, Join(lines));
  } catch (const std::exception& e) {
    // The message is the GBK text of the FileError, which already names the file and the cause.
    throw IniError(e.what());
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::vector<Line> lines = LoadForWrite(path_);
  std::string old;
  size_t at = 0;
  // When the key is absent nothing is written, though LoadForWrite may still have thrown.
  if (!FindValue(lines, section, key, &old, &at)) return;
  // Only the first matching line is removed; a duplicate later in the section stays.
  lines.erase(lines.begin() + static_cast<long>(at));
  try {
    WriteFileAtomically(path_, Join(lines));
  } catch (const std::exception& e) {
    throw IniError(e.what());
  }
}

}  // namespace platform

namespace platform {

bool IniFile::Readable(std::string* why) const {
  std::string bytes;
  int error = 0;
  const ReadResult r = ReadFileBounded(path_, kMaxTextFileSize, bytes, &error);
  // A missing file counts as readable, since a write creates it. A folder at the path, an
  // oversized file or a failed read gives false, with the reason built from the errno that
  // ReadFileBounded set.
  if (r == ReadResult::Read || r == ReadResult::Missing) return true;
  if (why) *why = "无法读取文件“" + PathForMessage(path_) + "”：" + FileErrorText(error);
  return false;
}

}  // namespace platform
