#include "app/qtviews.h"

void TListViewRows::AddRow(const std::string& caption, int /*image_index*/, const std::vector<std::string>& sub_items) {
  QStringList columns{FromGbk(caption)};
  for (const std::string& s : sub_items) columns << FromGbk(s);
  new QTreeWidgetItem(view_, columns);
}

void TComboEntries::Add(const std::string& text) { box_->addItem(FromGbk(text)); }

void TTreeNodes::Append(const std::string& caption, int /*image_index*/) {
  new QTreeWidgetItem(tree_, {FromGbk(caption)});
}

