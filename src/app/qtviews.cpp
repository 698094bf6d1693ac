#include "app/qtviews.h"

void TListViewRows::AddRow(const std::string& caption, int /*image_index*/, const std::vector<std::string>& sub_items) {
  QStringList columns{FromGbk(caption)};
  for (const std::string& s : sub_items) columns << FromGbk(s);
  auto* item = new QTreeWidgetItem(view_, columns);
  // A name or an address cut short in its column is read whole in the tool tip.
  QString tip = columns.join(QChar('\n')).trimmed();
  for (int c = 0; c < columns.size(); ++c) item->setToolTip(c, tip);
}

void TComboEntries::Add(const std::string& text) { box_->addItem(FromGbk(text)); }

void TTreeNodes::Append(const std::string& caption, int /*image_index*/) {
  new QTreeWidgetItem(tree_, {FromGbk(caption)});
}

