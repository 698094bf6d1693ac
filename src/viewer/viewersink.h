#pragma once
// Carries the worker's results for the viewer to the user-interface thread. The
// worker may hold the sink after the viewer has gone: Detach cuts it first, and
// waits for a post in progress.
#include <functional>
#include <mutex>

#include "catalogue/sinks.h"

class TCartoonViewForm;

class TViewerSink : public IViewerSink {
 public:
  explicit TViewerSink(TCartoonViewForm* form) : form_(form) {}
  bool HasImageControl() const override { return true; }
  void PageNamesFilled(const TEntriesSnapshot& entries, int selected) override;
  void ShowPicture(int page, std::shared_ptr<const std::string> bytes, std::shared_ptr<const void> decoded) override;
  void PageFailed(int page, const std::string& message) override;
  void ChapterFailed(const std::string& message) override;
  void Detach();

 private:
  void Post(std::function<void(TCartoonViewForm*)> fn);
  std::mutex mutex_;
  TCartoonViewForm* form_;
};
