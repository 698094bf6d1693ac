/*
 * Each callback is called on the worker's side. It copies the form pointer and its arguments into
 * a lambda and posts the lambda to the window's channel, so the form's handler runs on the
 * user-interface thread. Messages are converted with FromGbk before posting.
 */
#include "viewer/viewersink.h"

#include "ui/gbktext.h"
#include "viewer/cartoonviewform.h"

void TViewerSink::PageNamesFilled(const TEntriesSnapshot& entries, int selected) {
  // The lambda captures a local copy of form_ rather than this, so running the lambda does not
  // need the sink to still exist.
  TCartoonViewForm* form = form_;
  // The names are copied into the lambda because entries is only a reference for the duration of
  // this call.
  channel_->Post([form, names = entries.items, selected] { form->PageNamesArrived(names, selected); });
}

void TViewerSink::ShowPicture(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, page, bytes, decoded] { form->PictureArrived(page, bytes, decoded); });
}

void TViewerSink::PageFailed(int page, const std::string& message) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, page, m = FromGbk(message)] { form->PageFailedArrived(page, m); });
}

void TViewerSink::ChapterFailed(const std::string& message) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, m = FromGbk(message)] { form->ChapterFailedArrived(m); });
}

void TViewerSink::BookChaptersFilled(std::shared_ptr<TCTChaptersList> chapters) {
  TCartoonViewForm* form = form_;
  // The chapters pointer is moved into the lambda, and the list is shared until the form's handler
  // has run.
  channel_->Post([form, chapters = std::move(chapters)] { form->BookChaptersArrived(chapters); });
}

void TViewerSink::BookChaptersFailed(const std::string& message) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, m = FromGbk(message)] { form->BookChaptersFailedArrived(m); });
}

void TViewerSink::PictureBuffered(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, page, bytes, decoded] { form->PictureBufferedArrived(page, bytes, decoded); });
}

void TViewerSink::NeighbourFailed(int page, const std::string& message) {
  TCartoonViewForm* form = form_;
  channel_->Post([form, page, m = FromGbk(message)] { form->NeighbourFailedArrived(page, m); });
}
