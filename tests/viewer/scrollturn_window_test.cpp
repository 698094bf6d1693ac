// Reading a page taller than the view, in the viewer opened as the program
// opens it (the fixture: viewertest.h): the keys, the wheel and auto play
// scroll it before they turn, and the scroll bar follows.
#include <QAction>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "viewertest.h"

namespace {

class ScrollTurnTest : public ViewerTest {
 protected:
  // A viewer 900 x 520 with the tool bar hidden: the 600 x 850 pages of the
  // sample site, fitted to the width, show from 0 to 850 in a view 520 high.
  static void TallPages(TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Mouse(v.pnl_Work, QEvent::MouseMove, {450, 300}, Qt::NoButton);
    ASSERT_FALSE(v.pnl_Tools->isVisible());
    v.resize(900, 520);
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->height() == 520; }));
    ASSERT_EQ(v.ViewerImageControl->FDrawRect.Top, 0);
    ASSERT_EQ(v.ViewerImageControl->FDrawRect.Bottom, 850);
  }
};

int Top(TCartoonViewForm& v) { return v.ViewerImageControl->FDrawRect.Top; }

}  // namespace

TEST_F(ScrollTurnTest, SpaceScrollsATallPageBeforeItTurnsAndShiftSpaceGoesBackToTheBottom) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    TallPages(v);
    ASSERT_TRUE(NextBuffered(v));
    // Space at the top keeps the page and shows its lower part (330 pixels
    // hidden, less than 90 % of the view); the scroll bar says where.
    EXPECT_TRUE(v.sb_Page->isVisible());
    EXPECT_EQ(v.sb_Page->value(), 0);
    EXPECT_EQ(v.sb_Page->maximum(), 330);
    Key(v, Qt::Key_Space);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_EQ(Top(v), -330);
    EXPECT_EQ(v.sb_Page->value(), 330);
    // At its bottom the next press turns: page 2 at its top.
    Key(v, Qt::Key_Space);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), 0);
    EXPECT_EQ(v.sb_Page->value(), 0);
    // Shift+Space at the top of page 2: page 1 at its bottom.
    Key(v, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), 520 - 850);
    EXPECT_EQ(v.sb_Page->value(), 330);
    // Up scrolls back up; PageDown and Down go down again, then turn.
    Key(v, Qt::Key_Up);
    EXPECT_EQ(Top(v), 0);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    Key(v, Qt::Key_PageDown);
    EXPECT_EQ(Top(v), -330);
    Key(v, Qt::Key_Down);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), 0);
    // Right turns at once, from the top of a page.
    Key(v, Qt::Key_Right);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 2);
    ASSERT_TRUE(Loaded(v));
    // The reader drags the scroll bar: the page follows.
    v.sb_Page->setValue(100);
    EXPECT_EQ(Top(v), -100);
  });
}

TEST_F(ScrollTurnTest, TheWheelScrollsToTheBottomThenTurns) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    TallPages(v);
    ASSERT_TRUE(v.N5->isChecked());  // the wheel scrolls
    int notches = 0;
    while (v.cb_ImageList->currentIndex() == 0 && notches < 20) {
      Wheel(v.pnl_Work, {0, -120});
      ++notches;
    }
    // 330 hidden pixels: six notches of 50 and a seventh of 30, then the turn.
    EXPECT_EQ(notches, 8);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), 0);
    // Up at the top: the page before, at its bottom.
    Wheel(v.pnl_Work, {0, 120});
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), -330);
  });
}

TEST_F(ScrollTurnTest, AutoPlayScrollsATallPageBeforeItTurns) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    TallPages(v);
    v.btn_AutoPlay->click();
    v.tmr_PlayTimer();
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_EQ(Top(v), -330);
    v.tmr_PlayTimer();
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    // A tick while the page is on its way waits for it.
    if (v.ViewerImageControl->FLoading) {
      v.tmr_PlayTimer();
      EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    }
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Top(v), 0);
    v.btn_AutoPlay->click();
  });
}

// Zoom and rotation stay for the pages that follow until a size mode is chosen;
// "+" and "−" zoom about the view's centre and keep a narrower page centred;
// Ctrl+wheel zooms about the pointer; "放大小图" fits a small page to the view.
TEST_F(ScrollTurnTest, ZoomAndRotationStayAndZoomKeepsThePageCentred) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    TallPages(v);
    TImageControl& ctl = *v.ViewerImageControl;
    // "−": 480 wide, centred in 900.
    Key(v, Qt::Key_Minus);
    EXPECT_EQ(ctl.FImageWidth, 480);
    EXPECT_EQ(ctl.FDrawRect.Left, 450 - 240);
    // "+" twice: 691 wide, still centred; the view's middle stays over the page's.
    Key(v, Qt::Key_Plus);
    Key(v, Qt::Key_Plus);
    EXPECT_EQ(ctl.FImageWidth, 691);
    EXPECT_EQ(ctl.FDrawRect.Left, 450 - 346);
    // A turn keeps the zoom and a quarter turn.
    Key(v, Qt::Key_BracketRight);
    const int rotated_width = ctl.FImageWidth;
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.State.FRotateFlip, 1);
    EXPECT_EQ(ctl.Picture().size(), QSize(850, 600));
    EXPECT_EQ(ctl.FImageWidth, rotated_width);
    EXPECT_NEAR((ctl.FDrawRect.Left + ctl.FDrawRect.Right) / 2.0, 450, 1);  // centred
    // A size mode chosen drops the zoom.
    v.N2->trigger();
    EXPECT_EQ(ctl.FZoom, 1.0);
    Key(v, Qt::Key_BracketLeft);
    EXPECT_EQ(ctl.FImageWidth, 600);
    // Ctrl+wheel zooms about the pointer: the spot under it stays there.
    const QPoint at(500, 100);
    const double spot = static_cast<double>(at.y() - ctl.FDrawRect.Top) / ctl.FImageHeight;
    QWheelEvent e(at, v.pnl_Work->mapToGlobal(at), QPoint(), {0, 120}, Qt::NoButton, Qt::ControlModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.pnl_Work, &e);
    EXPECT_EQ(ctl.FImageWidth, 720);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);  // no turn
    EXPECT_NEAR(static_cast<double>(at.y() - ctl.FDrawRect.Top) / ctl.FImageHeight, spot, 0.01);
    // "放大小图": fitting to the width fills the 900 pixels.
    v.N10->trigger();
    EXPECT_TRUE(v.N10->isChecked());
    v.N2->trigger();
    EXPECT_EQ(ctl.FImageWidth, 900);
    EXPECT_EQ(ctl.FDrawRect.Left, 0);
  });
  EXPECT_NE(testsupport::ReadFile(app_ / "Config.ini").find("ViewerEnlargeSmall=1"), std::string::npos);
}
