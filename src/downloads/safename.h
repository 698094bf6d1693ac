#pragma once
// Book and chapter names come from the site: they become file names here, made
// safe for any file system the download folder may live on.
#include <functional>
#include <string>

namespace downloads {

// The longest name made, in bytes of its UTF-8 form, leaving room within the
// usual 255 for a number, ".cbz" and ".part".
inline constexpr size_t kMaxNameBytes = 180;

// `gbk` as one file name (GBK): no "/" or "\", no control bytes, none of the
// characters other systems refuse (<>:"|?*), no leading dots or blanks, no
// trailing dots or blanks, not a device name of Windows, at most kMaxNameBytes
// bytes as UTF-8 (cut at a character), and never empty ("_" instead).
std::string SafeFileName(const std::string& gbk);

// `base` (GBK), or "base (2)", "base (3)"... the first for which `taken`
// answers false.
std::string UniqueName(const std::string& base, const std::function<bool(const std::string&)>& taken);

}  // namespace downloads
