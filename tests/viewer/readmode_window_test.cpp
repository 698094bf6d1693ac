// Two pages side by side and right to left, in the viewer opened as the program
// opens it (the fixture: viewertest.h): the pairing, the turns by the pages
// shown, the shift, the mirrored keys and order, a failed page of a spread, and
// the modes kept in "Config.ini" and for each book.
#include <QAction>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ui/gbktext.h"
#include "viewer/bookmodes.h"
#include "viewertest.h"

namespace {

class ReadModeWindowTest : public ViewerTest {
 protected:
  // The history holds 第1话 of book 6 (40 pages of 600 x 850) with its book.
  void OpenWithBook() {
    WriteFile(app_ / "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"c\" ChaptersUrl=\"" + site_->Root() +
                                          kChapter + "\" BookName=\"b\" BookUrl=\"" + BookUrl() + "\"/></History>");
    Start();
  }
  std::string BookUrl() const { return site_->Root() + "/comic/6/index.html"; }
  // Opens book `row` of the latest books and reads its first chapter.
  void ReadBook(int row, const std::function<void(TCartoonViewForm&)>& inside) {
    TMainForm& f = *form_;
    if (f.JobKind() != jkListing) f.btn_BackClick();
    ASSERT_TRUE(WaitUntil([&] { return f.lv_BooksList->topLevelItemCount() == 30; }));
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.lv_BooksListDblClick();
    ASSERT_TRUE(WaitUntil([&] {
      return f.lv_BooksList->topLevelItemCount() > 0 &&
             f.lv_BooksList->topLevelItem(0)->text(0) == QString::fromUtf16(u"第1话");
    }));
    WithViewer(
        [&] {
          f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
          f.lv_BooksListDblClick();
        },
        inside);
  }
  static QString Text(const char16_t* s) { return QString::fromUtf16(s); }
  // The caption's pages, after the book's and the chapter's names.
  static QString Pages(TCartoonViewForm& v) { return Title(v).section(u' ', -1); }
  static int Width(TCartoonViewForm& v) { return v.ViewerImageControl->NaturalWidth(); }
  std::string Config() { return testsupport::ReadFile(app_ / "Config.ini"); }
};

}  // namespace

// The cover alone, then 2-3, 4-5: a turn moves by the pages shown, the caption
// says both, the pair is one picture; Shift+D pairs 1-2, 3-4…; D again: one page.
TEST_F(ReadModeWindowTest, TwoPagesPairAfterTheCoverAndTurnByThePagesShown) {
  OpenWithBook();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_D);
    ASSERT_EQ(v.ReadMode(), TReadMode::Double);
    EXPECT_TRUE(v.N13->isChecked());
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第1页/共40页"));
    EXPECT_EQ(Width(v), 600);
    struct Step {
      int key;
      Qt::KeyboardModifiers mods;
      int selected;
      const char16_t* title;
      int width;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, u"第2-3页/共40页", 1200},
        {Qt::Key_Right, Qt::NoModifier, 3, u"第4-5页/共40页", 1200},
        {Qt::Key_Left, Qt::NoModifier, 1, u"第2-3页/共40页", 1200},
        {Qt::Key_Left, Qt::NoModifier, 0, u"第1页/共40页", 600},
        {Qt::Key_End, Qt::NoModifier, 39, u"第40页/共40页", 600},  // 40 pages: the last stands alone
        {Qt::Key_Left, Qt::NoModifier, 37, u"第38-39页/共40页", 1200},
        {Qt::Key_D, Qt::ShiftModifier, 36, u"第37-38页/共40页", 1200},  // shifted: 37-38, 39-40
        {Qt::Key_Right, Qt::NoModifier, 38, u"第39-40页/共40页", 1200},
        {Qt::Key_Home, Qt::NoModifier, 0, u"第1-2页/共40页", 1200},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(QString::fromUtf16(s.title).toStdString());
      Key(v, s.key, s.mods);
      ASSERT_TRUE(Loaded(v));
      EXPECT_EQ(v.cb_ImageList->currentIndex(), s.selected);
      EXPECT_EQ(Pages(v), QString::fromUtf16(s.title));
      EXPECT_EQ(Width(v), s.width);
      EXPECT_EQ(v.ViewerImageControl->NaturalHeight(), 850);
      EXPECT_TRUE(PicturePainted(v));
    }
    EXPECT_TRUE(v.N15->isChecked());
    Key(v, Qt::Key_D);
    EXPECT_EQ(v.ReadMode(), TReadMode::Single);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第1页/共40页"));
    EXPECT_EQ(Width(v), 600);
  });
  // Kept as last chosen, and for the book with its shift.
  EXPECT_NE(Config().find("ViewerReadMode=0"), std::string::npos);
  EXPECT_EQ(TBookModes(app_ / kBookModesFile).Find(BookUrl()), (TBookReadMode{TReadMode::Single, false, true}));
}

// A page wider than tall stands alone, and the page before it too.
TEST_F(ReadModeWindowTest, AWidePageStandsAlone) {
  demo::SiteOptions options;
  options.wide_pages = {3};  // the third page, a spread drawn as one
  site_ = std::make_unique<demo::DemoSite>(options);
  WriteConfig("ViewerReadMode=2\r\n");
  OpenWithBook();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ReadMode(), TReadMode::Double);
    const std::pair<const char16_t*, int> spreads[] = {
        {u"第2页/共40页", 600}, {u"第3页/共40页", 850}, {u"第4-5页/共40页", 1200}};
    for (const auto& [title, width] : spreads) {
      SCOPED_TRACE(QString::fromUtf16(title).toStdString());
      Key(v, Qt::Key_Right);
      ASSERT_TRUE(Loaded(v));
      // The shape of the page after is learnt as it comes; the spread follows it.
      ASSERT_TRUE(WaitUntil([&] { return Pages(v) == QString::fromUtf16(title); }));
      EXPECT_EQ(Width(v), width);
    }
  });
  // Nothing was chosen: nothing written.
  EXPECT_EQ(Config().find("ViewerRightToLeft"), std::string::npos);
  EXPECT_FALSE(testsupport::Exists(app_ / kBookModesFile));
}

// Right to left: Left goes forward, Right back, the large left button forward;
// the pair is mirrored (the later page on the left) and the caption keeps the
// page numbers.
TEST_F(ReadModeWindowTest, RightToLeftMirrorsTheKeysTheButtonsAndThePair) {
  OpenWithBook();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_D);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    const QImage left_to_right = v.ViewerImageControl->Picture();
    Key(v, Qt::Key_M);
    EXPECT_TRUE(v.RightToLeft());
    EXPECT_TRUE(v.N14->isChecked());
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第2-3页/共40页"));
    const QImage mirrored = v.ViewerImageControl->Picture();
    ASSERT_EQ(mirrored.size(), left_to_right.size());
    EXPECT_EQ(mirrored.copy(0, 0, 600, 850), left_to_right.copy(600, 0, 600, 850));
    EXPECT_EQ(mirrored.copy(600, 0, 600, 850), left_to_right.copy(0, 0, 600, 850));
    Key(v, Qt::Key_Left);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第4-5页/共40页"));
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第2-3页/共40页"));
    v.btn_PiorPage->click();  // the left side: forward
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第4-5页/共40页"));
    v.btn_NextPage->click();
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第2-3页/共40页"));
    // One page at a time too.
    Key(v, Qt::Key_D);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Left);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Pages(v), Text(u"第3页/共40页"));
  });
  const std::string config = Config();
  EXPECT_NE(config.find("ViewerRightToLeft=1"), std::string::npos);
  EXPECT_NE(config.find("ViewerReadMode=0"), std::string::npos);
}

// A spread's second page that cannot be had shows the failure panel in the
// spread's place; "刷新" once the site is back shows the pair.
TEST_F(ReadModeWindowTest, AFailedPageOfASpreadShowsItsPanelAndRefreshMendsIt) {
  site_->AddFailRule({0, "/pic/6/1/5.jpg", -1});
  WriteConfig("ViewerReadMode=2\r\n");
  OpenWithBook();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);  // 4-5
    ASSERT_TRUE(WaitUntil([&] { return v.PageFailed(); }));
    EXPECT_FALSE(v.ViewerImageControl->FLoading);
    EXPECT_TRUE(v.lbl_Loading->isVisible());
    EXPECT_TRUE(v.lbl_Loading->text().contains(Text(u"第5页")));
    EXPECT_TRUE(v.lbl_Loading->text().contains(Text(u"刷新")));
    EXPECT_FALSE(PicturePainted(v));
    site_->ClearFailRules();
    v.btn_Refresh->click();
    ASSERT_TRUE(Loaded(v));
    EXPECT_FALSE(v.PageFailed());
    EXPECT_EQ(Pages(v), Text(u"第4-5页/共40页"));
    EXPECT_EQ(Width(v), 1200);
  });
}

// The mode last chosen opens the next book; a book keeps its own: read right
// to left, it opens right to left whatever was chosen since for another.
TEST_F(ReadModeWindowTest, ModesKeptInConfigAndPerBook) {
  Open();
  ReadBook(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ReadMode(), TReadMode::Single);
    EXPECT_FALSE(v.RightToLeft());
    Key(v, Qt::Key_M);
    Key(v, Qt::Key_D);
    ASSERT_TRUE(Loaded(v));
  });
  EXPECT_NE(Config().find("ViewerReadMode=2"), std::string::npos);
  EXPECT_NE(Config().find("ViewerRightToLeft=1"), std::string::npos);
  ReadBook(1, [&](TCartoonViewForm& v) {  // another book: the modes last chosen
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ReadMode(), TReadMode::Double);
    EXPECT_TRUE(v.RightToLeft());
    v.N14->trigger();  // "从右到左" off for this one
    EXPECT_FALSE(v.RightToLeft());
  });
  EXPECT_NE(Config().find("ViewerRightToLeft=0"), std::string::npos);
  Restart();
  ReadBook(0, [&](TCartoonViewForm& v) {  // the first book as it was read
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ReadMode(), TReadMode::Double);
    EXPECT_TRUE(v.RightToLeft());
    EXPECT_TRUE(v.N13->isChecked());
    EXPECT_TRUE(v.N14->isChecked());
  });
  ReadBook(1, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_FALSE(v.RightToLeft());
  });
}
