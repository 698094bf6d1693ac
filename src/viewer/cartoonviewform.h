#pragma once
// The viewer window: one chapter, one page at a time. It asks the page-fetch
// worker for pages and shows what arrives through its image control. Its rules
// live in TPageTurnState; the handlers read the widgets, call there and apply.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/picturebuffers.h"
#include "viewer/imagecontrol.h"
#include "viewer/pageturn.h"

class QAction;
class QComboBox;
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

class TCartoonViewForm : public QDialog {
  Q_OBJECT
 public:
  TCartoonViewForm(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr);
  ~TCartoonViewForm() override;

  // Shows an information box; tests answer it.
  std::function<void(const QString&)> Inform;

  TPageTurnState State;

  TWorkPanel* pnl_Work = nullptr;
  QWidget* pnl_Tools = nullptr;
  QToolButton *btn_PiorPage = nullptr, *btn_NextPage = nullptr;
  QToolButton *btn_First, *btn_Pior, *btn_Next, *btn_Last, *btn_Large, *btn_Small, *btn_Refresh, *btn_FullScreen,
      *btn_AutoPlay, *btn_Size, *btn_MouseWheel, *btn_MouseClick, *btn_Image;
  QAction *N1, *N2, *N3, *N4, *N5, *N7, *N8, *N9;
  QComboBox* cb_ImageList;
  QLabel* lbl_Loading = nullptr;
  QTimer* tmr_Play;
  std::unique_ptr<TImageControl> ViewerImageControl;

  void StartViewer();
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
  void pnl_WorkPaint(QPainter& painter);
  void pnl_WorkMouseMove(int x, int y);
  void pnl_WorkMouseDown(int x, int y);
  void pnl_WorkMouseUp() { State.Release(); }
  void pnl_WorkClick();
  void FormMouseWheelUp() { MouseWheel(true); }
  void FormMouseWheelDown() { MouseWheel(false); }
  void MouseWheel(bool up);

  // The worker's results, on the user-interface thread.
  void PageNamesArrived(const std::vector<std::string>& names, int selected);
  void PictureArrived(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded);
  void PageFailedArrived(int page, const QString& reason);
  void ChapterFailedArrived(const QString& reason);
  // The last request failed and the panel says so (until the next request).
  bool PageFailed() const { return failure_ != Failure::None; }
  bool ChapterFailed() const { return failure_ == Failure::Chapter; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Failure { None, Page, Chapter };
  // The pages of the chapter read (none when there was no chapter to open).
  TCTImagesList* Images() const;
  void RequestChapter();
  void ShowBuffered(const std::shared_ptr<const std::string>& bytes, const TDecodedPicturePtr& decoded);
  void ShowFailure(Failure failure, const QString& reason);
  void UpdateLoading();
  TMyCartoonThread& worker_;
  TConfigFile* config_;
  // The chapter read, fixed when the viewer starts; its requests carry it.
  std::shared_ptr<TCTChaptersItem> chapter_;
  std::shared_ptr<TUiChannel> channel_;  // the worker's way back, closed before the window goes
  std::shared_ptr<TViewerSink> sink_;
  Failure failure_ = Failure::None;
};

// The open viewer window, or none.
TCartoonViewForm* CartoonViewForm();

// Opens the viewer modally on the chapter at CurrentChaptersList's CurrentIndex,
// and frees it when the modal loop ends.
void ShowCartoonView(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr);
