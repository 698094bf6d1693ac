#pragma once
// Starting with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when the variable is unset).
#include <string>

namespace platform {

std::string AutostartEntryPath(const std::string& name);
bool AutostartEntryExists(const std::string& name);
// Writes the entry so that the session runs `executable`; false on failure.
bool WriteAutostartEntry(const std::string& name, const std::string& executable);
// Removes the entry; true when it is gone afterwards (also when it never existed).
bool RemoveAutostartEntry(const std::string& name);

}  // namespace platform
