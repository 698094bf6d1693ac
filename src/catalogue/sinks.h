#pragma once
// What the page-fetch worker hands to the windows. The worker never touches a
// widget: it fills value snapshots and passes them to a sink, which a window
// implements by carrying them to the user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/views.h"
#include "reading/picturebuffers.h"

// Rows of a list view, collected.
struct TRowsSnapshot : IListRows {
  struct Row {
    std::string caption;
    int image_index = 0;
    std::vector<std::string> sub_items;
  };
  std::vector<Row> rows;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { rows.clear(); }
  void AddRow(const std::string& caption, int image_index, const std::vector<std::string>& sub_items) override {
    rows.push_back({caption, image_index, sub_items});
  }
  // Replays the rows into a real view as one update.
  void FillInto(IListRows& view) const;
};

// Entries of a page box, collected.
struct TEntriesSnapshot : IEntries {
  std::vector<std::string> items;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { items.clear(); }
  void Add(const std::string& text) override { items.push_back(text); }
  void FillInto(IEntries& view) const;
};

// The main window's side: the list view lv_BooksList and the page box cb_BooksList.
// Each result carries the number of the request it answers (what Signal
// returned); the window shows only those of the request it waits for.
class IMainWindowSink {
 public:
  virtual ~IMainWindowSink() = default;
  // A listing: the page numbers, with entry `selected` chosen, then the books.
  virtual void PageNumbersFilled(unsigned long request, const TEntriesSnapshot& entries, int selected) = 0;
  virtual void BooksListFilled(unsigned long request, const TRowsSnapshot& rows) = 0;
  // The chapters of the opened book.
  virtual void ChaptersListFilled(unsigned long request, const TRowsSnapshot& rows) = 0;
  // A listing or chapters job failed; the views stay as they were.
  virtual void ListJobFailed(unsigned long request, const std::string& message) = 0;
};

// The viewer's side: its page box cb_ImageList and its image control.
class IViewerSink {
 public:
  virtual ~IViewerSink() = default;
  virtual void PageNamesFilled(const TEntriesSnapshot& entries, int selected) = 0;
  // The picture of page `page_index` for the image control (with the decoded
  // picture when the viewer's decoder made one).
  virtual void ShowPicture(int page_index, std::shared_ptr<const std::string> bytes,
                           TDecodedPicturePtr decoded) = 0;
  // The picture of page `page_index` could not be loaded.
  virtual void PageFailed(int page_index, const std::string& message) = 0;
  // A neighbour of the page shown is buffered, or could not be had: a viewer
  // that shows two pages at once shows it beside the page (or its failure).
  virtual void PictureBuffered([[maybe_unused]] int page_index, [[maybe_unused]] std::shared_ptr<const std::string> bytes,
                               [[maybe_unused]] TDecodedPicturePtr decoded) {}
  virtual void NeighbourFailed([[maybe_unused]] int page_index, [[maybe_unused]] const std::string& message) {}
  // Opening the chapter failed (its page list or its first picture): the viewer
  // leaves its loading state and offers a retry.
  virtual void ChapterFailed([[maybe_unused]] const std::string& message) {}
  // The chapters of the book of the chapter read, asked for with it (in list
  // order; the list is the viewer's from now on).
  virtual void BookChaptersFilled([[maybe_unused]] std::shared_ptr<TCTChaptersList> chapters) {}
  // Those chapters could not be had, from the site or the cache.
  virtual void BookChaptersFailed([[maybe_unused]] const std::string& message) {}
};
