#pragma once
// The viewer window: one chapter, one page at a time. It asks the page-fetch
// worker for pages and shows what arrives through its image control.
#include <QDialog>
#include <QRect>
#include <functional>
#include <memory>

#include "catalogue/picturebuffers.h"
#include "viewer/imagecontrol.h"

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
class TCTImagesList;

class TCartoonViewForm : public QDialog {
  Q_OBJECT
 public:
  TCartoonViewForm(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr);
  ~TCartoonViewForm() override;

  // Shows an information box; tests answer it.
  std::function<void(const QString&)> Inform;

  bool FDragging = false;
  bool FScrolled = false;
  int FLastX = 0, FLastY = 0;
  QRect FImageRect;
  QRect FLeftZone, FRightZone, FToolZone;
  bool FPageButtonsShown = true;
  int FRotateFlip = 0;

  TWorkPanel* pnl_Work;
  QWidget* pnl_Tools;
  QToolButton *btn_PiorPage, *btn_NextPage;
  QToolButton *btn_First, *btn_Pior, *btn_Next, *btn_Last, *btn_Large, *btn_Small, *btn_Refresh, *btn_FullScreen,
      *btn_AutoPlay, *btn_Size, *btn_MouseWheel, *btn_MouseClick, *btn_Image;
  QAction *N1, *N2, *N3, *N4, *N5, *N7, *N8, *N9;
  QComboBox* cb_ImageList;
  QLabel* lbl_Loading;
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
  void pnl_WorkMouseUp() { FDragging = false; }
  void pnl_WorkClick();
  void MouseWheel(bool up);
  // The worker's results, on the user-interface thread.
  void PageNamesArrived(const std::vector<std::string>& names, int selected);
  void PictureArrived(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded);
  void PageFailedArrived(int page, const QString& message);
  bool PageFailed() const { return page_failed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TCTImagesList* Images() const;
  void ShowBuffered(const std::shared_ptr<const std::string>& bytes, const TDecodedPicturePtr& decoded);
  void UpdateLoading();
  TMyCartoonThread& worker_;
  TConfigFile* config_;
  std::shared_ptr<TViewerSink> sink_;
  bool page_failed_ = false;
};

// Opens the viewer modally on the chapter at CurrentChaptersList's CurrentIndex.
void ShowCartoonView(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent = nullptr);
