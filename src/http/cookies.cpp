#include "http/cookies.h"

#include "common/helpers.h"

void TCookieItem::Parse(const std::string& set_cookie) {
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

void TCookieManager::AddSetCookie(const std::string& value, const std::string& /*host*/) {
  auto item = std::make_unique<TCookieItem>();
  item->Parse(value);
  int at = IndexOf(item->Name);
  if (at < 0) {
    index_[LowerAscii(item->Name)] = static_cast<int>(items_.size());
    items_.push_back(std::move(item));
  } else {
    items_[static_cast<size_t>(at)]->Parse(value);
  }
}

std::string TCookieManager::BuildCookieHeader(const std::string& /*host*/) const {
  std::string out;
  for (const auto& c : items_) {
    if (!out.empty()) out += "; ";
    out += c->Name + "=" + c->Value;
  }
  return out;
}

int TCookieManager::IndexOf(const std::string& name) const {
  auto it = index_.find(LowerAscii(name));
  return it == index_.end() ? -1 : it->second;
}

TCookieItem* TCookieManager::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void TCookieManager::Clear() {
  index_.clear();
  items_.clear();
}
