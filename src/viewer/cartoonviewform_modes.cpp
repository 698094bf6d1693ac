// The reading modes: one page or two side by side, right to left, the pairing
// shifted by one; the pictures held for the spreads, and keeping the modes in
// "Config.ini" and per book.
#include <QAction>
#include <QComboBox>
#include <QLabel>

#include "catalogue/worker.h"
#include "common/log.h"
#include "platform/fileio.h"
#include "platform/folders.h"
#include "userdata/configfile.h"
#include "viewer/cartoonviewform.h"
#include "viewer/qtpicture.h"
#include "viewer/spreadimage.h"
#include "viewer/workpanel.h"

namespace {

// Pictures held before and after the page box's page: a spread back and two ahead.
constexpr int kHeldBefore = 3, kHeldAfter = 4;

}  // namespace

TSpread TCartoonViewForm::Spread() const {
  const int page = Page.Selected();
  if (mode_ != TReadMode::Double) return page >= 0 && page < Page.Count() ? TSpread{page, -1} : TSpread{};
  return SpreadOf(page, Page.Count(), shapes_, shifted_);
}

void TCartoonViewForm::SideClick(int side) {
  if (TurnForSide(side, right_to_left_) < 0)
    btn_PiorClick();
  else
    btn_NextClick();
}

void TCartoonViewForm::SetReadMode(TReadMode mode) {
  // The strip is not offered here: anything else reads as one page.
  if (mode != TReadMode::Double) mode = TReadMode::Single;
  if (mode == mode_) return MarkReadModes();  // chosen again: only its mark
  mode_ = mode;
  StoreReadMode();
  ReadModeChanged();
}

void TCartoonViewForm::ToggleRightToLeft() {
  right_to_left_ = !right_to_left_;
  StoreReadMode();
  ReadModeChanged();
}

void TCartoonViewForm::ShiftPairing() {
  shifted_ = !shifted_;
  StoreReadMode();
  if (mode_ == TReadMode::Double) return ReadModeChanged();
  MarkReadModes();  // one page: only the mark changes
}

void TCartoonViewForm::StoreReadMode() {
  const int mode = static_cast<int>(mode_);
  const bool rtl = right_to_left_;
  StoreSetting([mode, rtl](TConfigFile& c) {
    c.SetViewerReadMode(mode);
    c.SetViewerRightToLeft(rtl);
  });
  if (!book_modes_ || reading_.BookUrl.empty()) return;
  try {
    book_modes_->Set(reading_.BookUrl, {mode_, right_to_left_, shifted_});
  } catch (const std::exception& e) {
    WriteLog(std::string("保存阅读模式失败:") + e.what());  // the mode holds for this reading
  }
}

void TCartoonViewForm::ApplyReadModeSettings() {
  if (config_) {
    mode_ = ReadModeFromNumber(config_->FViewerReadMode);
    right_to_left_ = config_->FViewerRightToLeft;
  }
  shifted_ = false;
  if (!book_modes_) book_modes_ = std::make_unique<TBookModes>(platform::InProgramFolder(kBookModesFile));
  if (!reading_.BookUrl.empty())
    if (const std::optional<TBookReadMode> kept = book_modes_->Find(reading_.BookUrl)) {
      mode_ = kept->Mode;
      right_to_left_ = kept->RightToLeft;
      shifted_ = kept->Shifted;
    }
  if (mode_ != TReadMode::Double) mode_ = TReadMode::Single;
  MarkReadModes();
}

void TCartoonViewForm::MarkReadModes() {
  N12->setChecked(mode_ == TReadMode::Single);
  N13->setChecked(mode_ == TReadMode::Double);
  N14->setChecked(right_to_left_);
  N15->setChecked(shifted_);
}

// The page box moves to the first page of its spread, and what it shows is
// shown again from the pictures held, or asked for.
void TCartoonViewForm::ReadModeChanged() {
  MarkReadModes();
  shown_spread_ = {};
  if (Page.Count() <= 0 || Page.Selected() < 0 || !Images()) return ShowPageState();
  const TSpread spread = Spread();
  cb_ImageList->setCurrentIndex(spread.First);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::Hold(int page, const std::shared_ptr<const std::string>& bytes, const QImage& image) {
  if (page < 0 || page >= Page.Count() || image.isNull()) return;
  if (static_cast<int>(shapes_.size()) < Page.Count()) shapes_.resize(Page.Count(), TPageShape::Unknown);
  shapes_[page] = ShapeOf(image.width(), image.height());
  held_failed_.erase(page);
  const int at = Page.Selected();
  if (page < at - kHeldBefore || page > at + kHeldAfter) return;
  held_[page] = {bytes, image};
  // What lies far from the page box's page goes: it is asked for again when needed.
  std::erase_if(held_, [at](const auto& h) { return h.first < at - kHeldBefore || h.first > at + kHeldAfter; });
}

bool TCartoonViewForm::ShowSpread() {
  const TSpread spread = Spread();
  if (spread.First < 0) return false;
  for (int p : {spread.First, spread.Second})
    if (auto f = held_failed_.find(p); p >= 0 && f != held_failed_.end()) {
      FailPage(Page.Selected(), QString::fromUtf16(u"第%1页：").arg(p + 1) + f->second);
      return true;
    }
  auto first = held_.find(spread.First);
  if (first == held_.end()) return false;
  if (spread.Second < 0) {
    if (!(Page.ShowsPicture() && shown_spread_ == spread)) Display(Page.Selected(), first->second.bytes, first->second.image);
    shown_spread_ = spread;
    return true;
  }
  auto second = held_.find(spread.Second);
  if (second == held_.end()) return false;
  if (Page.ShowsPicture() && shown_spread_ == spread) return true;
  const QImage& a = first->second.image;
  const QImage& b = second->second.image;
  const QImage pair = right_to_left_ ? ComposeSpread(b, a) : ComposeSpread(a, b);
  if (pair.isNull()) {
    FailPage(Page.Selected(), QString::fromUtf16(u"图片无法解码"));
    return true;
  }
  Display(Page.Selected(), first->second.bytes, pair);
  shown_spread_ = spread;
  return true;
}

void TCartoonViewForm::PictureBufferedArrived(int page, std::shared_ptr<const std::string> bytes,
                                              TDecodedPicturePtr decoded) {
  if (!Images() || !bytes || bytes->empty()) return;
  const QImage image = decoded ? std::static_pointer_cast<const TQtPicture>(decoded)->image : QImage();
  if (image.isNull()) return;
  Hold(page, bytes, image);
  // It may complete the spread on its way, or change the pairing of the one shown.
  if (mode_ == TReadMode::Double && !Page.Failed() && Page.Selected() >= 0 &&
      (Page.State() == TPageState::Phase::PageLoading || !(shown_spread_ == Spread())))
    ShowSpread();
}

void TCartoonViewForm::NeighbourFailedArrived(int page, const QString& reason) {
  if (!Images() || page < 0 || page >= Page.Count()) return;
  held_failed_[page] = reason;
  if (mode_ == TReadMode::Double && Spread().Holds(page) && Page.State() == TPageState::Phase::PageLoading)
    ShowSpread();
}
