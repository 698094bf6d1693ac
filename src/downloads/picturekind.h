#pragma once
// What a picture is, by its bytes: the site's addresses may say ".jpg" for a PNG
// or nothing at all, and a page saved under the wrong extension confuses readers.
#include <string>
#include <string_view>

namespace downloads {

// "jpg", "png", "gif", "webp" or "bmp" by the bytes' signature; empty when the
// bytes are none of them (an error page, a cut answer).
std::string PictureExtension(std::string_view bytes);

}  // namespace downloads
