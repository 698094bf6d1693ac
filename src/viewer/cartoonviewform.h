#pragma once
// The viewer window: one chapter, one page at a time. It asks the page-fetch
// worker for pages and shows what arrives through its image control. Its rules
// live in TPageTurnState (pointer, wheel, keys) and TPageState (what is shown of
// the chapter, the caption and the notice); the handlers read the widgets, call
// there and apply. Closing is never refused: it withdraws and silences every
// request the viewer made, and a fetch in flight stops.
#include <QDialog>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/reading.h"
#include "reading/picturebuffers.h"
#include "viewer/bookmodes.h"
#include "viewer/imagecontrol.h"
#include "viewer/pagestate.h"
#include "viewer/pageturn.h"

class QAction;
class QComboBox;
class QResizeEvent;
class QScrollBar;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TMyCartoonThread;
class TConfigFile;
class TWorkPanel;
class TViewerSink;
class TUiChannel;
class TCTImagesList;
class TCTChaptersItem;

// The window's size when nothing else was kept.
inline const QSize kViewerOpeningSize(1108, 639);

class TCartoonViewForm : public QDialog {
  Q_OBJECT
 public:
  TCartoonViewForm(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr);
  ~TCartoonViewForm() override;

  // Shows an information box; tests answer it.
  std::function<void(const QString&)> Inform;

  TPageTurnState State;
  TPageState Page;

  TWorkPanel* pnl_Work = nullptr;
  QWidget* pnl_Tools = nullptr;
  QToolButton *btn_PiorPage = nullptr, *btn_NextPage = nullptr;
  QToolButton *btn_First, *btn_Pior, *btn_Next, *btn_Last, *btn_Large, *btn_Small, *btn_Left, *btn_Right,
      *btn_Refresh, *btn_FullScreen, *btn_AutoPlay, *btn_Size, *btn_MouseWheel, *btn_MouseClick, *btn_Image;
  QAction *N1, *N2, *N3, *N4, *N5, *N7, *N8, *N9;
  // "阅读模式": "单页", "双页", "从右到左", "双页错开一页".
  QToolButton* btn_ReadMode;
  QAction *N12, *N13, *N14, *N15;
  QAction* N10;  // "放大小图": fits enlarge a page smaller than the view
  QComboBox* cb_ImageList;
  QLabel* lbl_Loading = nullptr;
  // Where the view is on a page taller than it; hidden when the page fits.
  QScrollBar* sb_Page = nullptr;
  // A short notice over the page ("下一话：第2话"), gone after a moment.
  QLabel* lbl_Notice = nullptr;
  QTimer* tmr_Notice;
  QTimer* tmr_Play;
  std::unique_ptr<TImageControl> ViewerImageControl;

  // Opens the chapter `reading` names, at its start page; `log` (may be none)
  // is told what is read.
  void StartViewer(TReading reading, IReadingLog* log = nullptr);
  // The chapter at CurrentChaptersList's CurrentIndex, from its first page.
  void StartViewer();
  // What is read now: the chapter, its book, its history entry.
  const TReading& Reading() const { return reading_; }
  void LayoutHotZones();
  void ta_LoadFromFileExecute();
  void btn_FirstClick();
  void btn_PiorClick();
  void btn_NextClick();
  void btn_LastClick();
  void btn_RefreshClick();
  void btn_FullScreenClick();
  void btn_AutoPlayClick();
  void tmr_PlayTimer();
  void btn_LeftClick();
  void btn_RightClick();
  void N7Click();
  // Sets the wheel and click modes with their check marks.
  void SetWheelMode(TPageTurnState::WheelMode mode);
  void SetClickMode(TPageTurnState::ClickMode mode);
  // "显示全部", "适合宽度", "实际尺寸": the mode of this page and the pages that follow.
  void SizeModeClick(TSizeStep mode);
  // The work panel has a new size: the page is laid out again by its mode.
  void WorkPanelResized();
  // Runs the reading command of a key; false when the key has none.
  bool RunKey(QKeyEvent* event);
  void pnl_WorkPaint(QPainter& painter);
  void pnl_WorkMouseMove(int x, int y);
  void pnl_WorkMouseDown(int x, int y);
  void pnl_WorkMouseUp() { State.Release(); }
  // A click at `x` in click-turn mode: the left third goes back, the rest on.
  void pnl_WorkClick(int x);
  // "+" and "−" about the view's centre; Ctrl+wheel about the pointer.
  void Zoom(bool in);
  void ZoomAt(bool in, int x, int y);
  void SetEnlargeSmall(bool on);
  void FormMouseWheelUp() { MouseWheel(true); }
  void FormMouseWheelDown() { MouseWheel(false); }
  void MouseWheel(bool up);
  // Space, PageDown, Down and an auto-play tick (`direction` 1), Shift+Space,
  // PageUp and Up (-1): a page taller than the view scrolls until its edge
  // shows, then the page turns (back: to the previous page shown at its bottom).
  void ReadStep(int direction);
  // The page as drawn and the view it is read in, on the work panel.
  TPageSpan Span() const;

  // The reading modes. Each is kept in "Config.ini" and for the book read.
  TReadMode ReadMode() const { return mode_; }
  bool RightToLeft() const { return right_to_left_; }
  bool PairingShifted() const { return shifted_; }
  void SetReadMode(TReadMode mode);
  void ToggleRightToLeft();
  // Moves the pairing of two pages by one (this book only).
  void ShiftPairing();
  // The pages shown for the page box's page: its spread in two-page mode, else itself.
  TSpread Spread() const;
  // A click on the side `side` of the view (-1 left, +1 right), mirrored right to left.
  void SideClick(int side);

  // The worker's results, on the user-interface thread.
  void PageNamesArrived(const std::vector<std::string>& names, int selected);
  void PictureArrived(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded);
  void PageFailedArrived(int page, const QString& reason);
  // A neighbour of the page asked for is buffered, or could not be had.
  void PictureBufferedArrived(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded);
  void NeighbourFailedArrived(int page, const QString& reason);
  void ChapterFailedArrived(const QString& reason);
  void BookChaptersArrived(std::shared_ptr<TCTChaptersList> chapters);
  void BookChaptersFailedArrived(const QString& reason);
  // The last request failed and the panel says so (until the next request).
  bool PageFailed() const { return Page.Failed(); }
  bool ChapterFailed() const { return Page.State() == TPageState::Phase::ChapterFailed; }

  // Every way of closing ends here (Escape, the close box, the modal loop's end).
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The pages of the chapter read (none when there was no chapter to open).
  TCTImagesList* Images() const;
  void RequestChapter();
  void RequestBookChapters();
  // The chapter `step` places away in the book's reading order, when known.
  std::shared_ptr<TCTChaptersItem> ChapterBeside(int step) const;
  // Past the last page (step 1) or before the first (-1): opens the chapter
  // beside, at its first or its last page; false when there is none.
  bool GoToChapter(int step);
  // Opens `chapter` at `start_page` in place of the chapter read, with `notice`.
  void OpenChapter(std::shared_ptr<TCTChaptersItem> chapter, int start_page, const QString& notice);
  // After a chapter failed to open: back to the chapter and page the reader
  // went on from; false when they came from none.
  bool GoBackToWhereTheReaderCameFrom();
  // Tells the log the page the page box selects.
  void NoteReading();
  void ShowNotice(const QString& text);
  void PlaceNotice();
  // Quarter turns of the page shown, laid out again for its new shape.
  void Rotate(int code);
  void SetSizeMode(TSizeStep mode);
  // The viewer as the reader left it (colour, modes, size), from the settings.
  void ApplyViewerSettings();
  // Writes a setting; one that cannot be written is only logged.
  void StoreSetting(const std::function<void(TConfigFile&)>& store);
  // Shows the picture of `page`; bytes that are empty or do not decode make it a
  // failed page.
  void ShowPicture(int page, const std::shared_ptr<const std::string>& bytes, const TDecodedPicturePtr& decoded);
  void FailPage(int page, const QString& reason);
  // Puts `image` (of `page`, or of the spread `page` begins) in the image control.
  void Display(int page, const std::shared_ptr<const std::string>& bytes, const QImage& image);
  // Keeps a page's picture near the page box's page for the spreads, and learns its shape.
  void Hold(int page, const std::shared_ptr<const std::string>& bytes, const QImage& image);
  // Shows the selected spread once each of its pictures is held (or one failed):
  // false while one is still on its way.
  bool ShowSpread();
  // The reading mode as it now is: check marks, and the page shown again.
  void ReadModeChanged();
  // The menu's check marks say the modes.
  void MarkReadModes();
  // Keeps the modes in "Config.ini" and the book's own.
  void StoreReadMode();
  // The modes the book read last had, else those of "Config.ini".
  void ApplyReadModeSettings();
  // The caption, the notice over the page and the loading state, from Page.
  void ShowPageState();
  // The image control laid the page out afresh: the window's copy of its
  // rectangle follows, and the panel paints.
  void LaidOut();
  // Moves the page by (dx, dy) and paints at once.
  void MovePage(int dx, int dy);
  // The scroll bar follows the page and the view.
  void UpdateScrollBar();
  // Withdraws and silences the viewer's requests, once.
  void Closing();
  TMyCartoonThread& worker_;
  TConfigFile* config_;
  // The chapter read and its book; the requests carry the chapter. It changes
  // only when the reader goes on to another chapter.
  TReading reading_;
  IReadingLog* log_ = nullptr;
  bool maximized_before_full_screen_ = false;
  QSize normal_size_;  // the window's size when last neither maximised nor minimised
  std::shared_ptr<TUiChannel> channel_;  // the worker's way back, closed before the window goes
  std::shared_ptr<TViewerSink> sink_;
  bool closed_ = false;  // closing has begun: nothing more is asked for
  bool next_when_known_ = false;  // at the last page: go on once the book's chapters arrive
  TReadMode mode_ = TReadMode::Single;
  bool right_to_left_ = false;
  bool shifted_ = false;
  std::unique_ptr<TBookModes> book_modes_;
  // Pictures of this chapter near the page box's page, and the neighbours that
  // failed; the shape of each page seen (they decide the pairing).
  struct THeldPicture {
    std::shared_ptr<const std::string> bytes;
    QImage image;
  };
  std::map<int, THeldPicture> held_;
  std::map<int, QString> held_failed_;
  std::vector<TPageShape> shapes_;
  TSpread shown_spread_;  // the spread the image control holds (two-page mode)
  // The chapter and page the reader left by going on, until the chapter gone
  // to has opened.
  std::shared_ptr<TCTChaptersItem> came_from_chapter_;
  int came_from_page_ = 0;
  bool refetching_ = false;  // set while "刷新" makes its page request
  // Set while a step back turns: the page request it makes shows its page at the bottom.
  bool turning_back_ = false;
};

// The open viewer window, or none.
TCartoonViewForm* CartoonViewForm();

// Opens the viewer modally on `reading` (by default the chapter at
// CurrentChaptersList's CurrentIndex, from its first page), telling `log` what
// is read, and frees it when the modal loop ends.
void ShowCartoonView(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr,
                     const TReading* reading = nullptr, IReadingLog* log = nullptr);
