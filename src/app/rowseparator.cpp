/*
 * Paints each row as usual, then a light grey line along its bottom edge.
 */
#include "app/rowseparator.h"

#include <QPainter>

void TRowSeparatorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  // Save and restore keep the pen from leaking into later painting.
  painter->save();
  painter->setPen(QColor(220, 220, 220));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}
