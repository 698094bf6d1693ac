// The main window's part of the downloads: the "下载" page beside the history and
// the favourites, and "下载", "下载全部" in the chapters list's menu.
#include <QMenu>
#include <QToolBox>

#include "app/downloadpanel.h"
#include "app/mainform.h"
#include "downloads/offlinechapters.h"

void TMainForm::AddDownloads() {
  pnl_Downloads = new TDownloadPanel(gb_MyBox);
  gb_MyBox->addItem(pnl_Downloads, QString::fromUtf16(u"下载"));
  // The list's rows are a book's chapters only at that level; the book is the
  // one the browsing state holds open.
  pnl_Downloads->AddChapterCommands(lv_BooksList, [this]() -> std::shared_ptr<TCTBookItem> {
    return JobKind() == jkChapters ? browsing_.OpenBook : nullptr;
  });
}

void TMainForm::StartDownloads(const std::string& site_root) {
  pnl_Downloads->Start(site_root);
  CartoonThread->SetOfflineChapters(std::make_shared<downloads::TOfflineChapters>(pnl_Downloads->SharedIndex()));
}
