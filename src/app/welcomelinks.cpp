// Links on the welcome page ("最新信息"): a link to an address on the site's host
// opens that book's chapters in the list's tab; any other link goes to the
// desktop's browser.
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "app/config.h"
#include "app/mainform.h"

namespace {

// The text of the first link to `href` in `document`, whitespace simplified.
QString LinkText(const QTextDocument& document, const QUrl& href) {
  QString text;
  bool inside = false;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      const bool here = format.isAnchor() && QUrl(format.anchorHref()) == href;
      if (here) {
        text += fragment.text();
        inside = true;
      } else if (inside) {
        return text.simplified();
      }
    }
    if (inside) return text.simplified();
  }
  return text.simplified();
}

bool SameHost(const QUrl& a, const QUrl& b) {
  return !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(80) == b.port(80);
}

}  // namespace

QUrl TMainForm::WelcomeAddress() const {
  // The address LoadWelcomePage fetches.
  std::string url = Config->Address("WelcomeUrl", kDefaultWelcomeUrl);
  if (url.empty()) url = CartoonThread->Site.SiteRoot() + "/";
  return QUrl(FromGbk(url));
}

void TMainForm::OpenWelcomeLink(const QUrl& link) {
  if (!CartoonThread) return;
  const QUrl address = WelcomeAddress().resolved(link);
  const QUrl site(FromGbk(CartoonThread->Site.SiteRoot()));
  if (address.scheme() == "http" && SameHost(address, site)) {
    const QString name = LinkText(*wb_Welcome->document(), link);
    Apply(browsing_.OpenLinkedBook(ToGbk(name), ToGbk(address.toString(QUrl::FullyEncoded))));
    return;
  }
  if (address.scheme() == "http" || address.scheme() == "https" || address.scheme() == "mailto")
    OpenOutside(nullptr, address.toString(QUrl::FullyEncoded).toStdString().c_str());
}
