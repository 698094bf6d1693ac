/*
 * Reads link targets, image sources and attribute values out of HTML text by scanning bytes, and
 * resolves a link against a base address. FindLink and GetAttr rest on SplitAttributes, which
 * turns a tag's attribute text into "name=value" entries. JoinUrl rests on SplitUrl, which splits
 * an address into a scheme-and-host entry and path segments. Calls share nothing but FindSrc's
 * pattern, compiled on its first call.
 */
#include "html/htmlpub.h"

#include "common/helpers.h"
#include "html/regex.h"

namespace {

// ASCII letters only: a digit, a hyphen or a byte of a GBK character ends a name.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "://" with no "=" before it: an absolute address.
bool HasScheme(const std::string& s) {
  size_t at = s.find("://");
  return at != std::string::npos && s.find('=') > at;
}

bool EndsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

}  // namespace

// Letters start a new entry. An "=" and the value after it (quoted, or up to a blank or ">") go
// onto the last entry, and other bytes are passed over. Example: href="a.htm" target=_blank gives
// "href=a.htm" and "target=_blank".
void SplitAttributes(const std::string& attributes, std::vector<std::string>& list) {
  list.clear();
  const size_t n = attributes.size();
  size_t i = 0;
  while (i < n) {
    char c = attributes[i];
    if (IsLetter(c)) {
      size_t start = i;
      while (i < n && IsLetter(attributes[i])) ++i;
      list.push_back(attributes.substr(start, i - start));
    } else if (c == '=') {
      if (!list.empty()) list.back() += "=";
      ++i;
      while (i < n && attributes[i] == ' ') ++i;
      if (i < n && attributes[i] != '"' && attributes[i] != '\'') {
        size_t start = i;
        while (i < n && attributes[i] != ' ' && attributes[i] != '>') ++i;
        if (!list.empty()) list.back() += TrimText(attributes.substr(start, i - start));
      }
    } else if (c == '"' || c == '\'') {
      size_t start = ++i;
      while (i < n && attributes[i] != c) ++i;
      if (!list.empty()) list.back() += TrimText(attributes.substr(start, i - start));
      if (i < n) ++i;  // past the closing quote
    } else {
      ++i;
    }
  }
}

std::string GetAttr(const std::string& attributes, const std::string& name) {
  std::vector<std::string> list;
  SplitAttributes(attributes, list);
  for (const std::string& e : list) {
    std::string n, v;
    size_t eq = e.find('=');
    // With no "=", substr takes the whole entry, so a bare name matches and yields an empty value.
    n = e.substr(0, eq);
    if (SameTextAscii(n, name)) return eq == std::string::npos ? std::string() : e.substr(eq + 1);
  }
  return {};
}

bool FindLink(const std::string& html, std::string& href, std::string& text) {
  text.clear();
  bool found = false, in_link = false;
  const size_t n = html.size();
  size_t i = 0;
  while (i < n) {
    char c = html[i];
    if (c == ' ' || c == '>') {
      ++i;
    } else if (c == '<') {
      ++i;
      bool closing = i < n && html[i] == '/';
      if (closing) ++i;
      size_t name_start = i;
      while (i < n && IsLetter(html[i])) ++i;
      std::string name = LowerAscii(html.substr(name_start, i - name_start));
      size_t gt = html.find('>', i);
      size_t attr_end = gt == std::string::npos ? n : gt;
      std::string attrs = html.substr(i, attr_end - i);
      i = gt == std::string::npos ? n : gt;  // the ">" itself is skipped next round
      // Other tags are passed over. The first closing a or area tag ends the scan, whether or not
      // a link has begun.
      if (name != "a" && name != "area") continue;
      if (closing) break;
      std::string value = GetAttr(attrs, "href");
      if (!value.empty()) {
        href = value;
        in_link = found = true;
      }
    } else {
      size_t lt = html.find('<', i);
      size_t end = lt == std::string::npos ? n : lt;
      if (in_link) text.append(html, i, end - i);
      i = end;
    }
  }
  return found;
}

bool FindSrc(const std::string& text, std::string& src) {
  // The lazy group stops at the first quote, blank or ">", so src="x.gif" gives x.gif.
  static const TRegex re("\\s+src=[\"' ]?(.*?)[\"' >]", false);
  TRegex::Match m;
  if (!re.Find(text, 0, m)) return false;
  src.assign(m.groups[0]);
  return true;
}

void SplitUrl(const std::string& address, std::vector<std::string>& list) {
  list.clear();
  const size_t n = address.size();
  size_t i = 0;
  if (HasScheme(address)) {
    size_t slash = address.find('/', address.find("://") + 3);
    list.push_back(address.substr(0, slash == std::string::npos ? n : slash));
    i = slash == std::string::npos ? n : slash;
  }
  const size_t query = address.find('?');
  while (i < n) {
    // A slash inside the query no longer splits: the rest goes whole into the last entry. So does
    // an address that does not start with "/", such as "c.htm".
    if (address[i] == '/' && i < query) {
      ++i;
      if (i < n && address[i] == '/') ++i;
      size_t next = address.find('/', i);
      size_t end = next == std::string::npos ? n : next;
      if (end > i) list.push_back(address.substr(i, end - i));
      i = end;
    } else {
      list.push_back(address.substr(i));
      break;
    }
  }
}

std::string JoinUrl(const std::string& base_ref, const std::string& page_address, const std::string& link_in) {
  std::string base = TrimText(base_ref);
  if (base.empty()) base = TrimText(page_address);
  const std::string link = TrimText(link_in);

  std::vector<std::string> base_parts, link_parts;
  SplitUrl(base.substr(0, base.find('?')), base_parts);
  SplitUrl(link, link_parts);
  if (base_parts.empty() || link_parts.empty())
    return (link == "/" && !base_parts.empty()) ? base_parts[0] : std::string();

  if (link_parts[0] == "#") return base + "#";
  if (HasScheme(link_parts[0])) return link;
  if (link[0] == '/') return base_parts[0] + link;

  const std::string base_path = base.substr(0, base.find('?'));
  const bool base_dir = EndsWith(base_path, '/');
  if (link_parts[0] == "." || link_parts[0] == "..") {
    if (base_parts.size() > 1 && (base_parts.back().find('.') != std::string::npos || !base_dir))
      base_parts.pop_back();
    for (const std::string& p : link_parts)
      if (p == ".." && base_parts.size() > 1) base_parts.pop_back();
    std::string out = base_parts[0];
    for (size_t i = 1; i < base_parts.size(); ++i) out += "/" + base_parts[i];
    for (const std::string& p : link_parts)
      if (p != "." && p != "..") out += "/" + p;
    return out;
  }

  std::string out = base_parts[0];
  for (size_t i = 1; i < base_parts.size(); ++i) {
    bool last = i + 1 == base_parts.size();
    if (!last || base_dir || link[0] == '?') out += "/" + base_parts[i];
  }
  if (link[0] == '?') {
    out += link;
  } else {
    out += "/" + link;
  }
  // A link ending in slashes leaves one slash at the end: "d//" becomes "d/".
  if (EndsWith(link, '/')) {
    while (out.size() > 1 && out[out.size() - 1] == '/' && out[out.size() - 2] == '/') out.pop_back();
  }
  return out;
}
