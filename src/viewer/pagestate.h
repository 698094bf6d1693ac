#pragma once
// What the viewer shows of its chapter, without a window: whether the page list
// is on its way or failed, which page the page box selects, whose picture is on
// screen, and whether that page is on its way or failed. The window's caption
// and the notice over the page come from here, so that they always agree with
// the page box and the picture. The window reports each request it makes and
// each result that arrives, and shows what this answers.
#include <string>
#include <string_view>

class TPageState {
 public:
  enum class Phase {
    ChapterLoading,  // the chapter's page list is on its way
    ChapterFailed,   // the page list could not be loaded, or the chapter has no pages
    PageLoading,     // the selected page's picture is on its way
    PageShown,       // the selected page's picture is on screen
    PageFailed,      // the selected page's picture could not be loaded or shown
  };

  Phase State() const { return phase_; }
  int Count() const { return count_; }
  int Selected() const { return selected_; }
  // The page whose picture the image control holds (-1: none yet).
  int ShownPage() const { return shown_; }
  // Why the chapter or the page failed, as the notice says it.
  const std::u16string& Reason() const { return reason_; }

  // The chapter is asked for (again): its page list is on its way.
  void ChapterRequested();
  // The page list arrived with `count` pages, entry `selected` chosen; none is a
  // failed chapter.
  void PagesListed(int count, int selected);
  void ChapterFailed(std::u16string_view reason);
  // The page box selects `page` and its picture is asked for.
  void PageRequested(int page);
  // The picture of `page` is now in the image control.
  void PictureShown(int page);
  // The picture of `page` did not come or does not show; ignored (false) unless
  // `page` is the selected one.
  bool PageFailed(int page, std::u16string_view reason);

  bool Loading() const { return phase_ == Phase::ChapterLoading || phase_ == Phase::PageLoading; }
  bool Failed() const { return phase_ == Phase::ChapterFailed || phase_ == Phase::PageFailed; }
  // Whether the picture in the image control is the selected page's: only then
  // is it painted (a page on its way or failed never shows another page).
  bool ShowsPicture() const;
  // The window caption: "章节加载中…", "章节加载失败", or the selected entry's
  // text `entry` with the page count ("第3页/共20页"), after `names` (the
  // book's and the chapter's, see NamesFor) and a space when there are any.
  std::u16string Caption(std::u16string_view entry, std::u16string_view names = {}) const;
  // "<书名> <话名>": the book's name left out where it is unknown, or where the
  // chapter's name already starts with it (a history entry is named so).
  static std::u16string NamesFor(std::u16string_view book, std::u16string_view chapter);
  // The text over the page: the loading text, the failure with "刷新" to retry
  // and its reason, or nothing while the page shows.
  std::u16string Notice() const;

  // A failure message as the reader should read it: a request's wrapped
  // exception ("请求[address], 异常[what]") is reduced to what happened.
  static std::u16string ReasonFor(std::u16string_view message);

 private:
  Phase phase_ = Phase::ChapterLoading;
  int count_ = 0;
  int selected_ = -1;
  int shown_ = -1;
  std::u16string reason_;
};
