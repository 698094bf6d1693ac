#include "app/messagebox.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace {
// Room beside the title for the frame's icon and its three buttons.
constexpr int kTitleRoom = 200;
constexpr int kMinimumWidth = 320;
}  // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  // The box sizes itself to its text; a spacer across its grid holds it wider.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = std::max(kMinimumWidth, box.fontMetrics().horizontalAdvance(title) + kTitleRoom);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
