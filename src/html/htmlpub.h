#pragma once
// Links, image sources and addresses in GBK HTML fragments, byte by byte; nothing
// is decoded.
#include <string>
#include <vector>

// The href and visible text of the first link (a or area) with a non-empty href.
bool FindLink(const std::string& html, std::string& href, std::string& text);
// The src value of the first "<whitespace>src=" (case-sensitive).
bool FindSrc(const std::string& text, std::string& src);
// The value of the named attribute (letter case ignored), or empty.
std::string GetAttr(const std::string& attributes, const std::string& name);
// Entries "name=value" (or a bare name) of a tag's attribute text.
void SplitAttributes(const std::string& attributes, std::vector<std::string>& list);
// [scheme://host,] then the path segments; the last keeps any query.
void SplitUrl(const std::string& address, std::vector<std::string>& list);
// `link` resolved against `base_ref` (or the page address when that is empty);
// empty when it cannot be resolved.
std::string JoinUrl(const std::string& base_ref, const std::string& page_address, const std::string& link);
