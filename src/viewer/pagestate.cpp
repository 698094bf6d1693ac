/*
 * A small state machine over the five phases. The window's request and result calls move phase_,
 * count_, selected_ and shown_, and Caption, Notice and ShowsPicture read them back.
 * ChapterRequested clears everything. PagesListed goes on to load the selected page, or to
 * ChapterFailed for an empty list. A result for a page other than the selected one never changes
 * the phase, so a late picture cannot mark the wrong page shown.
 */
#include "viewer/pagestate.h"

#include <string>

void TPageState::ChapterRequested() {
  phase_ = Phase::ChapterLoading;
  count_ = 0;
  selected_ = -1;
  shown_ = -1;
  reason_.clear();
}

void TPageState::PagesListed(int count, int selected) {
  count_ = count < 0 ? 0 : count;
  // A zero or negative count fails the chapter with its own reason, and selected_ stays at −1.
  if (count_ == 0) return ChapterFailed(u"这一章没有页面");
  // A selection outside the list falls back to the first page.
  selected_ = selected >= 0 && selected < count_ ? selected : 0;
  phase_ = Phase::PageLoading;
  reason_.clear();
}

void TPageState::ChapterFailed(std::u16string_view reason) {
  phase_ = Phase::ChapterFailed;
  reason_ = ReasonFor(reason);
}

void TPageState::PageRequested(int page) {
  selected_ = page;
  phase_ = Phase::PageLoading;
  reason_.clear();
}

void TPageState::PictureShown(int page) {
  shown_ = page;
  // count_ is 0 while the page list is on its way or empty, so a picture arriving then does not
  // make the page shown.
  if (page == selected_ && count_ > 0) {
    phase_ = Phase::PageShown;
    reason_.clear();
  }
}

bool TPageState::PageFailed(int page, std::u16string_view reason) {
  // Returns false when the failure was ignored.
  if (page != selected_ || count_ == 0) return false;
  phase_ = Phase::PageFailed;
  reason_ = ReasonFor(reason);
  return true;
}

bool TPageState::ShowsPicture() const {
  // PageLoading is included so that a page being asked for again keeps its own picture painted.
  // Any other page's picture never shows.
  return shown_ >= 0 && shown_ == selected_ && (phase_ == Phase::PageShown || phase_ == Phase::PageLoading);
}

std::u16string TPageState::Caption(std::u16string_view entry, std::u16string_view names) const {
  std::u16string caption(names);
  if (!caption.empty()) caption += u' ';
  switch (phase_) {
    case Phase::ChapterLoading:
      return caption + u"章节加载中…";
    case Phase::ChapterFailed:
      return caption + u"章节加载失败";
    default:
      break;
  }
  caption += entry;
  caption += u"/共";
  // The count's ASCII digits are widened one by one; 20 gives "20".
  for (char c : std::to_string(count_)) caption += static_cast<char16_t>(c);
  return caption + u"页";
}

std::u16string TPageState::NamesFor(std::u16string_view book, std::u16string_view chapter) {
  // Example: book "A" with chapter "A 12" gives "A 12", while chapter "A12" gives "A A12".
  if (book.empty() || chapter == book || (chapter.starts_with(book) && chapter.substr(book.size()).starts_with(u' ')))
    return std::u16string(chapter);
  std::u16string names(book);
  if (!chapter.empty()) names += u' ';
  return names += chapter;
}

std::u16string TPageState::Notice() const {
  std::u16string text;
  switch (phase_) {
    case Phase::ChapterLoading:
    case Phase::PageLoading:
      return u"图片加载中......";
    case Phase::PageShown:
      return {};
    case Phase::ChapterFailed:
      text = u"章节加载失败，请点击“刷新”重试";
      break;
    case Phase::PageFailed:
      text = u"图片加载失败，请点击“刷新”重试";
      break;
  }
  if (!reason_.empty()) text += u"\n" + reason_;
  return text;
}

std::u16string TPageState::ReasonFor(std::u16string_view message) {
  constexpr std::u16string_view kWrapped = u"异常[";
  const size_t at = message.find(kWrapped);
  const size_t end = message.rfind(u']');
  // Example: "请求[x], 异常[timeout]" gives "timeout". The end is the last ']', so brackets inside the
  // wrapped text survive. An empty "异常[]" keeps the whole message.
  if (message.starts_with(u"请求[") && at != std::u16string_view::npos && end != std::u16string_view::npos &&
      end > at + kWrapped.size())
    return std::u16string(message.substr(at + kWrapped.size(), end - at - kWrapped.size()));
  return std::u16string(message);
}
