// Reading on: the chapter before and after in the book's order, the page the
// reader reached (for the history), rotation, and the viewer's own settings.
#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <utility>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "common/log.h"
#include "ui/gbktext.h"
#include "userdata/configfile.h"
#include "viewer/cartoonviewform.h"
#include "viewer/workpanel.h"

std::shared_ptr<TCTChaptersItem> TCartoonViewForm::ChapterBeside(int step) const {
  if (!reading_.Chapter || !reading_.BookChapters) return nullptr;
  return ::ChapterBeside(*reading_.BookChapters, *reading_.Chapter, step);
}

bool TCartoonViewForm::GoToChapter(int step) {
  if (closed_) return false;
  std::shared_ptr<TCTChaptersItem> chapter = ChapterBeside(step);
  if (!chapter) return false;
  // A chapter that failed to open is no place to come back to.
  if (Page.Count() > 0) {
    came_from_chapter_ = reading_.Chapter;
    came_from_page_ = std::max(cb_ImageList->currentIndex(), 0);
  }
  OpenChapter(chapter, step > 0 ? 0 : kLastPage,
              QString::fromUtf16(step > 0 ? u"下一话：" : u"上一话：") + FromGbk(chapter->ChaptersName()));
  return true;
}

bool TCartoonViewForm::GoBackToWhereTheReaderCameFrom() {
  if (closed_ || !came_from_chapter_) return false;
  std::shared_ptr<TCTChaptersItem> chapter = std::exchange(came_from_chapter_, nullptr);
  OpenChapter(chapter, came_from_page_, QString::fromUtf16(u"返回：") + FromGbk(chapter->ChaptersName()));
  return true;
}

void TCartoonViewForm::OpenChapter(std::shared_ptr<TCTChaptersItem> chapter, int start_page, const QString& notice) {
  reading_.Chapter = chapter;
  reading_.Entry = nullptr;
  reading_.StartPage = start_page;
  // The shared reference names the chapter read, where its list holds it.
  if (auto chapters = CurrentChaptersList())
    for (int i = 0, n = chapters->Count(); i < n; ++i)
      if (chapters->Items(i) == chapter) chapters->CurrentIndex = i;
  ShowNotice(notice);
  // The chapter left sends nothing more: a late picture of it is no page of this one.
  worker_.SilenceViewerRequests();
  cb_ImageList->clear();
  // Asked for before the history is written, so that the worker need not wait for the disk.
  RequestChapter();
  if (log_) log_->ChapterOpened(reading_);
}

void TCartoonViewForm::BookChaptersArrived(std::shared_ptr<TCTChaptersList> chapters) {
  if (!reading_.BookChapters) reading_.BookChapters = std::move(chapters);
  // The reader asked to go on from the last page while they were unknown.
  if (std::exchange(next_when_known_, false) && cb_ImageList->currentIndex() == cb_ImageList->count() - 1 &&
      !GoToChapter(1))
    Inform(QString::fromUtf16(u"已到最后一页"));
}

void TCartoonViewForm::BookChaptersFailedArrived(const QString& reason) {
  if (std::exchange(next_when_known_, false)) ShowNotice(QString::fromUtf16(u"获取下一话失败：") + reason);
}

void TCartoonViewForm::NoteReading() {
  if (!log_ || Page.Count() <= 0 || Page.Selected() < 0) return;
  // A spread that shows the last page has read the chapter to its end.
  const TSpread spread = Spread();
  log_->PageRead(reading_, spread.Last() == Page.Count() - 1 ? spread.Last() : Page.Selected(), Page.Count());
}

void TCartoonViewForm::ShowNotice(const QString& text) {
  lbl_Notice->setText(text);
  PlaceNotice();
  lbl_Notice->show();
  lbl_Notice->raise();
  tmr_Notice->start();
}

void TCartoonViewForm::btn_LeftClick() {
  if (ViewerImageControl->HasPicture()) Rotate(State.RotateLeft());
}

void TCartoonViewForm::btn_RightClick() {
  if (ViewerImageControl->HasPicture()) Rotate(State.RotateRight());
}

// The rotated page is laid out by the size mode for its new shape: drawn into
// its old rectangle, a tall page turned on its side would be squeezed.
void TCartoonViewForm::Rotate(int code) {
  ViewerImageControl->RotateFlip(code);
  ViewerImageControl->ApplyLayout();
  LaidOut();
}

void TCartoonViewForm::N7Click() {
  QColor c = QColorDialog::getColor(pnl_Work->palette().color(QPalette::Window), this, QString::fromUtf16(u"选择底色"));
  if (!c.isValid()) return;
  QPalette p = pnl_Work->palette();
  p.setColor(QPalette::Window, c);
  pnl_Work->setPalette(p);
  const int rgb = static_cast<int>(c.rgb() & 0xFFFFFF);
  StoreSetting([rgb](TConfigFile& config) { config.SetViewerBackColor(rgb); });
}

void TCartoonViewForm::StoreSetting(const std::function<void(TConfigFile&)>& store) {
  if (!config_) return;
  try {
    store(*config_);
  } catch (const std::exception& e) {
    // The viewer works on as chosen; only the next opening will not know.
    WriteLog(std::string("保存设置失败:") + e.what());
  }
}

void TCartoonViewForm::ApplyViewerSettings() {
  if (!config_) return;
  const TConfigFile& c = *config_;
  if (c.FViewerBackColor != kNoViewerColor) {
    QPalette p = pnl_Work->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(c.FViewerBackColor)));
    pnl_Work->setPalette(p);
  }
  const TSizeStep mode = c.FViewerSizeMode == stShowAll ? stShowAll : c.FViewerSizeMode == stActualSize ? stActualSize
                                                                                                       : stFitWidth;
  SetSizeMode(mode);
  N10->setChecked(c.FViewerEnlargeSmall);
  ViewerImageControl->FEnlargeSmall = c.FViewerEnlargeSmall;
  SetWheelMode(c.FViewerWheelTurnsPages ? TPageTurnState::WheelMode::TurnPages : TPageTurnState::WheelMode::Scroll);
  SetClickMode(c.FViewerClickTurnsPages ? TPageTurnState::ClickMode::TurnPage : TPageTurnState::ClickMode::Drag);
  if (c.FViewerWidth > 0 && c.FViewerHeight > 0) {
    QSize kept(c.FViewerWidth, c.FViewerHeight);
    // Never larger than the screen it opens on (the file may come from another one).
    if (QScreen* s = QGuiApplication::primaryScreen()) kept = kept.boundedTo(s->availableGeometry().size());
    resize(kept.expandedTo(QSize(320, 240)));
    normal_size_ = size();
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  }
  if (c.FViewerMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}
