#pragma once
// Carries the worker's listing and chapters results, and their failures, to the
// main window on the user-interface thread; the window drops those of a request
// it no longer waits for.
#include <memory>

#include "app/mainform.h"
#include "catalogue/sinks.h"
#include "ui/uichannel.h"

class TMainSink : public IMainWindowSink {
 public:
  TMainSink(TMainForm* form, std::shared_ptr<TUiChannel> channel) : form_(form), channel_(std::move(channel)) {}
  void PageNumbersFilled(unsigned long request, const TEntriesSnapshot& entries, int selected) override;
  void BooksListFilled(unsigned long request, const TRowsSnapshot& rows) override;
  void ChaptersListFilled(unsigned long request, const TRowsSnapshot& rows) override;
  void ListJobFailed(unsigned long request, const std::string& message) override;

 private:
  TMainForm* form_;  // only touched on the user-interface thread
  std::shared_ptr<TUiChannel> channel_;
};
