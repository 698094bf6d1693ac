#pragma once
// The program's message boxes: wide enough that the window manager shows the
// whole title beside its buttons (a narrow box reads "Q…ex").
#include <QMessageBox>

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
