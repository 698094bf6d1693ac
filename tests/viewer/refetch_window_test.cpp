// "刷新" and F5 fetch the shown page again from the site, and a page that failed
// is asked for again when the reader comes back to it; in the viewer opened as
// the program opens it (the fixture: viewertest.h).
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "catalogue/siteclient.h"
#include "viewertest.h"

namespace {

// The picture the site serves now for page `page` (from 1) of the sample chapter.
QImage SitePicture(const std::string& root, int page) {
  TSiteClient site(root);
  return DecodePicture(site.FetchPicture(root + "/page/6/1/" + std::to_string(page) + ".html").Bytes);
}

class RefetchTest : public ViewerTest {};

}  // namespace

// The page shown came from the cache: F5 asks the site for its picture (one
// request, at the address known), shows what comes back, and the cache keeps
// that in place of the old copy.
TEST_F(RefetchTest, F5FetchesTheShownPageAgainPastTheBuffersAndTheCache) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Escape);
  });
  ASSERT_EQ(site_->Attempts("/pic/6/1/1.jpg"), 1);
  FromHistory([&](TCartoonViewForm& v) {  // read again: from the cache
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(site_->Attempts("/pic/6/1/1.jpg"), 1);
    const int picture_pages = site_->Attempts("/page/6/1/1.html");
    Key(v, Qt::Key_F5);
    EXPECT_TRUE(v.ViewerImageControl->FLoading);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(site_->Attempts("/pic/6/1/1.jpg"), 2);
    EXPECT_EQ(site_->Attempts("/page/6/1/1.html"), picture_pages);
    EXPECT_TRUE(PicturePainted(v));

    // The site now serves another picture for the page (the old address is
    // gone): "刷新" shows it, and it is what the cache keeps.
    site_->MovePictures();
    v.btn_Refresh->click();
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    const QImage moved = SitePicture(site_->Root(), 1);
    EXPECT_EQ(v.ViewerImageControl->Picture(), moved);
    Key(v, Qt::Key_Escape);
  });
  site_.reset();  // only the cache can answer now
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    EXPECT_FALSE(v.ViewerImageControl->Picture().isNull());
  });
}

// Page 3 fails while the reader is on it; back on page 2 the site recovers, and
// turning to page 3 again asks for it and shows it.
TEST_F(RefetchTest, AFailedPageIsAskedForAgainWhenTheReaderComesBack) {
  Open();
  form_->CartoonThread->ErrorPause = std::chrono::milliseconds(0);
  site_->AddFailRule({0, "/pic/6/1/3.jpg", -1});
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(WaitUntil([&] { return v.PageFailed(); }));
    Key(v, Qt::Key_Left);
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    site_->ClearFailRules();
    const int asked = site_->Attempts("/pic/6/1/3.jpg");
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    EXPECT_GT(site_->Attempts("/pic/6/1/3.jpg"), asked);
    EXPECT_EQ(v.Page.ShownPage(), 2);
    EXPECT_TRUE(PicturePainted(v));
  });
}
