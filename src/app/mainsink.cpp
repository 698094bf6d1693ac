#include "app/mainsink.h"

#include <QComboBox>

void TMainSink::PageNumbersFilled(const TEntriesSnapshot& entries, int selected) {
  if (!form_) return;
  TMainForm* form = form_;
  PostTo(form, [form, entries, selected] {
    TComboEntries view(form->cb_BooksList);
    entries.FillInto(view);
    form->cb_BooksList->setCurrentIndex(selected);
  });
}

void TMainSink::BooksListFilled(const TRowsSnapshot& rows) {
  if (!form_) return;
  TMainForm* form = form_;
  PostTo(form, [form, rows] {
    rows.FillInto(form->Rows());
    form->Animator1->hide();
  });
}

void TMainSink::ChaptersListFilled(const TRowsSnapshot& rows) { BooksListFilled(rows); }

void TMainSink::ListJobFailed(const std::string&) {
  if (!form_) return;
  TMainForm* form = form_;
  PostTo(form, [form] { form->Animator1->hide(); });
}
