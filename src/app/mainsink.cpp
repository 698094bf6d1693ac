#include "app/mainsink.h"

#include <QComboBox>

void TMainSink::PageNumbersFilled(const TEntriesSnapshot& entries, int selected) {
  TMainForm* form = form_;
  channel_->Post([form, entries, selected] {
    TComboEntries view(form->cb_BooksList);
    entries.FillInto(view);
    form->cb_BooksList->setCurrentIndex(selected);
  });
}

void TMainSink::BooksListFilled(const TRowsSnapshot& rows) {
  TMainForm* form = form_;
  channel_->Post([form, rows] {
    rows.FillInto(form->Rows());
    form->Animator1->hide();
  });
}

void TMainSink::ChaptersListFilled(const TRowsSnapshot& rows) { BooksListFilled(rows); }

void TMainSink::ListJobFailed(const std::string&) {
  TMainForm* form = form_;
  channel_->Post([form] { form->Animator1->hide(); });
}
