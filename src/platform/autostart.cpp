#include "platform/autostart.h"

#include <cstdlib>
#include <filesystem>

#include "platform/inifile.h"

namespace platform {

std::string AutostartEntryPath(const std::string& name) {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    return {};
  }
  return base + "/autostart/" + name + ".desktop";
}

bool AutostartEntryExists(const std::string& name) {
  std::string path = AutostartEntryPath(name);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

bool WriteAutostartEntry(const std::string& name, const std::string& executable) {
  std::string path = AutostartEntryPath(name);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  // Exec quoting per the desktop entry rules: the path in double quotes with
  // '"', '`', '$' and '\' escaped.
  std::string quoted = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + quoted +
                     "\nX-GNOME-Autostart-enabled=true\n";
  try {
    WriteFileAtomically(path, text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool RemoveAutostartEntry(const std::string& name) {
  std::string path = AutostartEntryPath(name);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec && !std::filesystem::exists(path, ec);
}

}  // namespace platform
