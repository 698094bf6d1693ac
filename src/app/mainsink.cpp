/*
 * Posts each worker result through the channel as a closure holding the form, the request number
 * and its own copy of the snapshot or message; on the user-interface thread Awaits then drops
 * results of stale requests.
 */
#include "app/mainsink.h"

#include <QComboBox>

void TMainSink::PageNumbersFilled(unsigned long request, const TEntriesSnapshot& entries, int selected) {
  TMainForm* form = form_;
  channel_->Post([form, request, entries, selected] {
    if (!form->Awaits(request)) return;
    TComboEntries view(form->cb_BooksList);
    entries.FillInto(view);
    form->cb_BooksList->setCurrentIndex(selected);
    form->UpdatePaging();
  });
}

void TMainSink::BooksListFilled(unsigned long request, const TRowsSnapshot& rows) {
  TMainForm* form = form_;
  channel_->Post([form, request, rows] {
    if (form->Awaits(request)) form->RowsArrived(rows);
  });
}

// Chapters rows fill the same list view as books rows.
void TMainSink::ChaptersListFilled(unsigned long request, const TRowsSnapshot& rows) { BooksListFilled(request, rows); }

void TMainSink::ListJobFailed(unsigned long request, const std::string& message) {
  TMainForm* form = form_;
  channel_->Post([form, request, message] {
    if (form->Awaits(request)) form->JobFailed(message);
  });
}
