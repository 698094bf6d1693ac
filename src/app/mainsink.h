#pragma once
// Carries the worker's listing results to the main window's list view and page
// box on the user-interface thread.
#include <memory>

#include "app/mainform.h"
#include "ui/uichannel.h"
#include "catalogue/sinks.h"

class TMainSink : public IMainWindowSink {
 public:
  TMainSink(TMainForm* form, std::shared_ptr<TUiChannel> channel) : form_(form), channel_(std::move(channel)) {}
  void PageNumbersFilled(const TEntriesSnapshot& entries, int selected) override;
  void BooksListFilled(const TRowsSnapshot& rows) override;
  void ChaptersListFilled(const TRowsSnapshot& rows) override;
  void ListJobFailed(const std::string& message) override;

 private:
  TMainForm* form_;  // only touched on the user-interface thread
  std::shared_ptr<TUiChannel> channel_;
};
