// The main window's downloads: "下载" in the chapters list's menu, the "下载" page
// with the queue, downloaded chapters marked, the queue going on after a restart.
#include <QMenu>
#include <QProgressBar>
#include <QToolBox>

#include <gtest/gtest.h>

#include "app/downloadpanel.h"
#include "mainform_fixture.h"

using downloads::TQueueState;

TEST_F(MainFormTest, ChaptersDownloadFromTheMenuAndTheQueueGoesOnAfterARestart) {
  site_.SetLatency(5);
  TMainForm& f = Open();
  f.show();
  ShowList();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Rows() == 30; }));
  DoubleClickRow(0);  // the newest book: its chapters
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    auto book = f.Browsing().OpenBook;
    return f.JobKind() == jkChapters && book && Rows() > 2 && ShowsChaptersOf(FromGbk(book->BookName()));
  }));

  // Two chapters selected, "下载" from the list's menu as a right click opens it.
  f.lv_BooksList->clearSelection();
  f.lv_BooksList->topLevelItem(0)->setSelected(true);
  f.lv_BooksList->topLevelItem(2)->setSelected(true);
  emit f.lv_BooksList->customContextMenuRequested(f.lv_BooksList->visualItemRect(f.lv_BooksList->topLevelItem(0)).center());
  ASSERT_TRUE(f.PopupMenu1->actions().contains(f.pnl_Downloads->ta_Download));
  ASSERT_TRUE(f.pnl_Downloads->ta_Download->isEnabled());
  ASSERT_TRUE(f.pnl_Downloads->ta_DownloadAll->isEnabled());
  f.pnl_Downloads->ta_Download->trigger();
  f.PopupMenu1->close();
  EXPECT_EQ(f.gb_MyBox->itemText(f.gb_MyBox->indexOf(f.pnl_Downloads)), QString::fromUtf16(u"下载"));
  ASSERT_EQ(f.pnl_Downloads->lv_Downloads->topLevelItemCount(), 2);

  // The first finishes and is marked in the chapters list; the second is
  // stopped half way by the program's end.
  auto queue = [&] { return f.pnl_Downloads->Queue()->Entries(); };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return queue()[0].State == TQueueState::Done; }));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.lv_BooksList->topLevelItem(0)->icon(0).isNull(); }));
  EXPECT_TRUE(f.lv_BooksList->topLevelItem(1)->icon(0).isNull());
  auto* bar = static_cast<QProgressBar*>(f.pnl_Downloads->lv_Downloads->itemWidget(f.pnl_Downloads->lv_Downloads->topLevelItem(0), 1));
  EXPECT_EQ(bar->text(), QString::fromUtf16(u"已完成"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return queue()[1].Done >= 2; }));
  const std::string second = f.pnl_Downloads->Queue()->PathOf(queue()[1]);
  form_.reset();
  EXPECT_FALSE(testsupport::Exists(second));
  EXPECT_TRUE(testsupport::Exists(second + ".part"));

  TMainForm& again = Open();
  again.show();
  ASSERT_EQ(again.pnl_Downloads->lv_Downloads->topLevelItemCount(), 2);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    auto entries = again.pnl_Downloads->Queue()->Entries();
    return entries.size() == 2 && entries[1].State == TQueueState::Done;
  }));
  EXPECT_TRUE(testsupport::Exists(second));
  EXPECT_FALSE(testsupport::Exists(second + ".part"));
}
