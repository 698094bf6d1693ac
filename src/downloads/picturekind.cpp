/*
 * Names a picture's format by its leading signature bytes; TPartArchive::Read checks each page's
 * extension against it.
 */
#include "downloads/picturekind.h"

namespace downloads {

std::string PictureExtension(std::string_view b) {
  auto starts = [&b](std::string_view sig, size_t at = 0) { return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig; };
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("\x89PNG\r\n\x1A\n")) return "png";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "webp";
  // More than 26 bytes are required, so short text starting "BM" is not taken as a bitmap.
  if (starts("BM") && b.size() > 26) return "bmp";
  return "";
}

}  // namespace downloads
