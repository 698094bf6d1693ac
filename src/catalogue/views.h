#pragma once
// What the catalogue lists fill: rows of a list view and entries of a page box.
// Windows implement them; the lists know nothing of any widget toolkit.
#include <string>
#include <vector>

class IListRows {
 public:
  virtual ~IListRows() = default;
  virtual void BeginUpdate() = 0;  // changes until EndUpdate show as one
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  virtual void AddRow(const std::string& caption, int image_index, const std::vector<std::string>& sub_items) = 0;
};

class IEntries {
 public:
  virtual ~IEntries() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  virtual void Add(const std::string& text) = 0;
};

// Brackets a group of changes with BeginUpdate/EndUpdate, also when one fails.
template <typename View>
class UpdateScope {
 public:
  explicit UpdateScope(View& v) : v_(v) { v_.BeginUpdate(); }
  ~UpdateScope() { v_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  View& v_;
};
