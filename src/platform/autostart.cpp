/*
 * Builds and writes the desktop entries described in the header. BaseFolder picks the XDG folder
 * or its HOME fallback, and the path functions append the entry's relative name. DesktopExecValue
 * quotes the executable, then EscapeString applies the entry-level escapes. Every write goes
 * through WriteEntry, which creates missing folders and replaces the file with
 * WriteFileAtomically, turning any exception into false.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fileio.h"

namespace platform {

namespace {

// A set, non-empty variable wins, with trailing slashes stripped down to a lone "/"; otherwise
// HOME plus `under_home` is used. With neither set the result is empty, and every path function
// then returns an empty path. Example: XDG_CONFIG_HOME="/tmp/cfg//" gives "/tmp/cfg".
std::string BaseFolder(const char* variable, const char* under_home) {
  std::string base;
  if (const char* x = std::getenv(variable); x && *x) {
    base = x;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + under_home;
  }
  return base;
}

// The escapes of a desktop entry value of type string.
std::string EscapeString(const std::string& value) {
  std::string out;
  // Only the backslash and the three control characters are escaped; every other byte, including
  // non-ASCII UTF-8, is copied unchanged.
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// UTF-8 texts for the menu, whatever the narrow literals' encoding.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

bool WriteEntry(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  std::error_code ec;
  // create_directories reports no error when the folders already exist, so `ec` is set only on a
  // real failure, such as a file standing where a folder should be.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  // WriteFileAtomically raises FileError on failure; the catch turns that into the plain false
  // that callers report.
  try {
    WriteFileAtomically(path, text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string DesktopExecValue(const std::string& executable) {
  std::string quoted = "\"";
  for (char c : executable) {
    // Example: "/opt/$x" becomes "/opt/\$x" in quotes here, and EscapeString then doubles that
    // backslash, giving "/opt/\\$x" in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a field code otherwise
    quoted += c;
  }
  quoted += '"';
  return EscapeString(quoted);
}

std::string AutostartEntryPath(const std::string& name) {
  std::string base = BaseFolder("XDG_CONFIG_HOME", "/.config");
  // An empty base makes the path empty, so WriteEntry and RemoveAutostartEntry return false and
  // AutostartEntryExists returns false.
  return base.empty() ? std::string() : base + "/autostart/" + name + ".desktop";
}

bool AutostartEntryExists(const std::string& name) {
  std::string path = AutostartEntryPath(name);
  std::error_code ec;
  // The error_code overload of exists answers false when the check itself fails, so an entry that
  // cannot be examined counts as absent.
  return !path.empty() && std::filesystem::exists(path, ec);
}

bool WriteAutostartEntry(const std::string& name, const std::string& executable) {
  return WriteEntry(AutostartEntryPath(name), "[Desktop Entry]\nType=Application\nName=" + name +
                                                  "\nExec=" + DesktopExecValue(executable) +
                                                  "\nX-GNOME-Autostart-enabled=true\n");
}

bool RemoveAutostartEntry(const std::string& name) {
  std::string path = AutostartEntryPath(name);
  if (path.empty()) return false;
  std::error_code ec;
  // remove reports no error for a missing file, which is why an entry that never existed still
  // counts as removed once exists confirms it is gone.
  std::filesystem::remove(path, ec);
  return !ec && !std::filesystem::exists(path, ec);
}

std::string XdgDataHome() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string ApplicationEntryPath(const std::string& name) {
  std::string base = XdgDataHome();
  return base.empty() ? std::string() : base + "/applications/" + name + ".desktop";
}

std::string ApplicationEntryText(const std::string& name, const std::string& executable, const std::string& icon) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nName[zh_CN]=" + name +
         Utf8(u8"漫画") + "\nGenericName=" + Utf8(u8"漫画阅读器") + "\nComment=" +
         Utf8(u8"在线浏览、阅读和收藏漫画") + "\nExec=" + DesktopExecValue(executable) + "\nIcon=" + icon +
         "\nTerminal=false\nCategories=Graphics;Viewer;\nStartupNotify=true\nStartupWMClass=" + name + "\n";
}

bool UpdateApplicationEntry(const std::string& name, const std::string& executable, const std::string& icon,
                            bool* changed) {
  if (changed) *changed = false;
  const std::string path = ApplicationEntryPath(name);
  const std::string text = ApplicationEntryText(name, executable, icon);
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file fails the comparison and falls through to the write; an empty
  // path makes WriteEntry return false. On equality nothing is written and `changed` stays false.
  if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return true;
  if (!WriteEntry(path, text)) return false;
  if (changed) *changed = true;
  return true;
}

}  // namespace platform
