#pragma once
// Carries the worker's listing results to the main window's list view and page
// box on the user-interface thread.
#include <QPointer>

#include "app/mainform.h"
#include "catalogue/sinks.h"

class TMainSink : public IMainWindowSink {
 public:
  explicit TMainSink(TMainForm* form) : form_(form) {}
  void PageNumbersFilled(const TEntriesSnapshot& entries, int selected) override;
  void BooksListFilled(const TRowsSnapshot& rows) override;
  void ChaptersListFilled(const TRowsSnapshot& rows) override;
  void ListJobFailed(const std::string& message) override;

 private:
  QPointer<TMainForm> form_;
};
