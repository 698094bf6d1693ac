#pragma once
// Draws a thin line under each row of a list view. Painted by a delegate rather
// than an item style sheet, which would take the selected row's colours from the
// sheet instead of the palette and could leave its text unreadable.
#include <QStyledItemDelegate>

class TRowSeparatorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
