/*
 * Stores cookies in a list with parallel set times, a map from host and name to list position, and
 * a count per host. AddSetCookie either re-parses the cookie already held under that key or
 * appends a new one. When the host's count is full, it first evicts that host's oldest cookie,
 * which shifts the positions in the map.
 */
#include "http/cookies.h"

#include "common/helpers.h"

void TCookieItem::Parse(const std::string& set_cookie) {
  // Parsing the same non-empty text again would give the same fields, so it is skipped.
  if (set_cookie == Text && !Text.empty()) return;
  Text = set_cookie;
  std::vector<std::string> parts;
  SplitText(set_cookie, ";", parts);
  Name.clear();
  Value.clear();
  Path.clear();
  Expires.clear();
  Domain.clear();
  if (parts.empty()) return;
  SplitPair(parts[0], '=', Name, Value);
  bool have_path = false, have_expires = false, have_domain = false;
  // Only the first path, expires and domain each count; other attributes are ignored.
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string name, value;
    SplitPair(parts[i], '=', name, value);
    name = LowerAscii(name);
    if (name == "path" && !have_path) {
      Path = value;
      have_path = true;
    } else if (name == "expires" && !have_expires) {
      Expires = value;
      have_expires = true;
    } else if (name == "domain" && !have_domain) {
      Domain = value;
      have_domain = true;
    }
  }
}

std::string TCookieManager::Key(const std::string& host, const std::string& name) {
  // The line break keeps host "a" with name "bc" apart from host "ab" with name "c".
  return LowerAscii(host) + '\n' + LowerAscii(name);
}

void TCookieManager::AddSetCookie(const std::string& value, const std::string& host) {
  if (value.size() > kMaxCookieBytes) return;  // no site needs it; it would ride on every request
  auto item = std::make_unique<TCookieItem>();
  item->Parse(value);
  item->Host = LowerAscii(host);
  const std::string key = Key(item->Host, item->Name);
  // A known cookie keeps its place in the header order; only its fields and set time change.
  if (auto it = index_.find(key); it != index_.end()) {
    TCookieItem& kept = *items_[static_cast<size_t>(it->second)];
    kept.Parse(value);
    set_at_[static_cast<size_t>(it->second)] = ++clock_;
    return;
  }
  int& kept = per_host_[item->Host];
  if (kept >= kMaxCookiesPerHost) {
    // The host's cookie set longest ago makes way.
    size_t oldest = items_.size();
    // clock_ only rises, so the set times are distinct and a single oldest is found.
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]->Host == item->Host && (oldest == items_.size() || set_at_[i] < set_at_[oldest])) oldest = i;
    index_.erase(Key(items_[oldest]->Host, items_[oldest]->Name));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(oldest));
    set_at_.erase(set_at_.begin() + static_cast<std::ptrdiff_t>(oldest));
    // Each position after the erased item moves down one, so an index taken from IndexOf before
    // this may now name another cookie.
    for (auto& [k, at] : index_)
      if (at > static_cast<int>(oldest)) --at;
    --kept;
  }
  ++kept;
  index_[key] = static_cast<int>(items_.size());
  items_.push_back(std::move(item));
  set_at_.push_back(++clock_);
}

std::string TCookieManager::BuildCookieHeader(const std::string& host) const {
  const std::string h = LowerAscii(host);
  std::string out;
  for (const auto& c : items_) {
    if (c->Host != h) continue;
    if (!out.empty()) out += "; ";
    out += c->Name + "=" + c->Value;
  }
  return out;
}

int TCookieManager::IndexOf(const std::string& name, const std::string& host) const {
  auto it = index_.find(Key(host, name));
  return it == index_.end() ? -1 : it->second;
}

TCookieItem* TCookieManager::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void TCookieManager::Clear() {
  index_.clear();
  per_host_.clear();
  items_.clear();
  set_at_.clear();
}
