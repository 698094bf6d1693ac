#pragma once
// Carries the worker's results for the viewer to its window on the
// user-interface thread, through the window's channel. The worker may hold the
// sink after the viewer has gone: the window closes the channel first.
#include <memory>

#include "catalogue/sinks.h"
#include "ui/uichannel.h"

class TCartoonViewForm;

class TViewerSink : public IViewerSink {
 public:
  TViewerSink(TCartoonViewForm* form, std::shared_ptr<TUiChannel> channel)
      : form_(form), channel_(std::move(channel)) {}
  void PageNamesFilled(const TEntriesSnapshot& entries, int selected) override;
  void ShowPicture(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) override;
  void PageFailed(int page, const std::string& message) override;
  void PictureBuffered(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) override;
  void NeighbourFailed(int page, const std::string& message) override;
  void ChapterFailed(const std::string& message) override;
  void BookChaptersFilled(std::shared_ptr<TCTChaptersList> chapters) override;
  void BookChaptersFailed(const std::string& message) override;

 private:
  TCartoonViewForm* form_;  // only touched on the user-interface thread
  std::shared_ptr<TUiChannel> channel_;
};
