#pragma once
// Desktop entries: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop
// (~/.config when the variable is unset) that starts the program with the session,
// and the application menu entry $XDG_DATA_HOME/applications/<name>.desktop
// (~/.local/share when unset). Entries are UTF-8; paths are taken as the file
// system's bytes.
#include <string>

namespace platform {

// The Exec= value that runs `executable` without arguments: the path in double
// quotes with '"', '`', '$' and '\' escaped and '%' doubled, then written with
// the escapes of a desktop entry string (so one '\' of the path becomes four).
std::string DesktopExecValue(const std::string& executable);

std::string AutostartEntryPath(const std::string& name);
bool AutostartEntryExists(const std::string& name);
// Writes the entry so that the session runs `executable`; false on failure.
bool WriteAutostartEntry(const std::string& name, const std::string& executable);
// Removes the entry; true when it is gone afterwards (also when it never existed).
bool RemoveAutostartEntry(const std::string& name);

// $XDG_DATA_HOME (~/.local/share when unset), without a trailing "/"; empty when
// neither that nor HOME is set.
std::string XdgDataHome();
std::string ApplicationEntryPath(const std::string& name);
// The application menu entry that runs `executable`, with the icon named `icon`
// and the window class `name`.
std::string ApplicationEntryText(const std::string& name, const std::string& executable, const std::string& icon);
// Writes the application entry unless the file already holds exactly that text
// (so an entry of another copy of the program is replaced). `changed` tells
// whether the file was written. False on failure.
bool UpdateApplicationEntry(const std::string& name, const std::string& executable, const std::string& icon,
                            bool* changed = nullptr);

}  // namespace platform
