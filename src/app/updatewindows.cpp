/*
 * Builds the modal windows of the update check: a busy window that polls a caller's predicate
 * until it holds or the user closes it, and two message boxes showing GBK text under the update
 * prompt's title.
 */
#include "app/updatewindows.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/gbktext.h"
#include "update/updatecheck.h"

bool WaitForUpdaterWindow(QWidget* parent, const std::function<bool()>& finished, int poll_ms) {
  // Already finished: no window is shown at all.
  if (finished()) return true;
  QDialog dialog(parent);
  dialog.setObjectName("UpdaterWaitForm");
  dialog.setWindowTitle(FromGbk(kUpdatePromptTitle));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(FromGbk(kWaitingForUpdater), &dialog);
  text->setObjectName("lbl_Waiting");
  layout->addWidget(text);
  auto* bar = new QProgressBar(&dialog);
  bar->setRange(0, 0);  // no measure of how far it got: a busy bar
  layout->addWidget(bar);
  // Closing leaves Patchmule to finish; it starts Quillvex again when it is done.
  auto* close = new QPushButton(QString::fromUtf16(u"关闭"), &dialog);
  close->setObjectName("btn_Close");
  layout->addWidget(close, 0, Qt::AlignRight);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
  // The timer asks finished every poll_ms while exec runs; accept ends exec with Accepted, and the
  // close button's reject ends it with Rejected.
  QTimer poll(&dialog);
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (finished()) dialog.accept();
  });
  poll.start(poll_ms);
  return dialog.exec() == QDialog::Accepted;
}

void ShowUpdateFailedBox(QWidget* parent, const std::string& message) {
  QMessageBox::warning(parent, FromGbk(kUpdatePromptTitle), FromGbk(message));
}

void ShowUpdateResultBox(QWidget* parent, const std::string& message) {
  // An instance is built rather than a static helper, so that the box can carry the object name
  // UpdateResultBox.
  QMessageBox box(QMessageBox::Information, FromGbk(kUpdatePromptTitle), FromGbk(message), QMessageBox::Ok, parent);
  box.setObjectName("UpdateResultBox");
  box.exec();
}
