#pragma once
// The version text that the build stamps into each executable.
#include <string>

namespace platform {

inline constexpr char kVersionSection[] = ".qvx_version";

// The stamped version text of an ELF file; the empty text when the file cannot be
// read, is not ELF or carries no stamp.
std::string ReadVersionStamp(const std::string& path);

}  // namespace platform
