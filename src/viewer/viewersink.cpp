#include "viewer/viewersink.h"

#include "platform/codepage.h"
#include "viewer/cartoonviewform.h"

namespace {

QString Text(const std::string& gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

}  // namespace

void TViewerSink::PageNamesFilled(const TEntriesSnapshot& entries, int selected) {
  Post([names = entries.items, selected](TCartoonViewForm* f) { f->PageNamesArrived(names, selected); });
}

void TViewerSink::ShowPicture(int page, std::shared_ptr<const std::string> bytes, std::shared_ptr<const void> decoded) {
  Post([page, bytes, decoded](TCartoonViewForm* f) { f->PictureArrived(page, bytes, decoded); });
}

void TViewerSink::PageFailed(int page, const std::string& message) {
  Post([page, m = Text(message)](TCartoonViewForm* f) { f->PageFailedArrived(page, m); });
}

void TViewerSink::ChapterFailed(const std::string& message) {
  Post([m = Text(message)](TCartoonViewForm* f) { f->ChapterFailedArrived(m); });
}

void TViewerSink::Detach() {
  std::lock_guard lock(mutex_);
  form_ = nullptr;
}

void TViewerSink::Post(std::function<void(TCartoonViewForm*)> fn) {
  std::lock_guard lock(mutex_);
  if (!form_) return;
  TCartoonViewForm* form = form_;
  QMetaObject::invokeMethod(form, [form, fn] { fn(form); }, Qt::QueuedConnection);
}
