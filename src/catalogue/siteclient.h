#pragma once
// The site client: builds the site's addresses, fetches its pages and pictures,
// and reads the pages with the site page rules. No lists, no threads: the worker
// and qvx both use it.
#include <memory>
#include <string>

#include "http/abortsignal.h"

#include "catalogue/siterules.h"
#include "http/transaction.h"
#include "reading/picturesite.h"

inline constexpr char kDefaultSiteRoot[] = "http://127.0.0.1:18080";
// The largest picture accepted: far above any page of a comic, far below what
// the viewer's buffers and prefetch window could hold many of.
inline constexpr size_t kMaxPictureBytes = 32u << 20;

class TSiteClient {
 public:
  explicit TSiteClient(std::string site_root = kDefaultSiteRoot);

  const std::string& SiteRoot() const { return site_root_; }
  // Ends a fetch in progress at once with EAbort, and every later one, until
  // Resume. Any thread.
  void Stop() { abort_->Raise(); }
  void Resume() { abort_->Reset(); }
  int PageRetryCount = 3;    // attempts of each page fetch
  int PictureAttempts = 1;   // GETs of each picture: one, as the viewer always did
  TMyHttp Http;              // every picture download; cookies persist between them

  std::string LetterUrl(const std::string& letter, int page) const;
  std::string SearchUrl(const std::string& encoded_text, const std::string& search_type) const;
  // The address of a listing job's page (latest, letter page or search).
  std::string ListingUrl(const TCartoonJob& job) const;
  // Each byte of the text's UTF-8 form as %XX.
  static std::string EncodeSearchKey(const std::string& text);

  // Fetches a page (with retries) and prepares its text as GBK. `abort`, when
  // given, ends it instead of the client's own stop.
  void FetchPage(const std::string& url, THtmlParse& page, std::string& final_address,
                 std::shared_ptr<TAbortSignal> abort = nullptr);

  // The books of the listing page at `page_url`; `page_count` is 1 once the page
  // has come and its count after the books. False only for an author search that
  // found no books.
  bool GetBooks(const std::string& page_url, TListSource source, const std::string& search_type,
                const siterules::TRecordOut& out, int& page_count);
  void GetChapters(const std::string& book_url, const siterules::TRecordOut& out);
  void GetPages(const std::string& chapter_url, const siterules::TRecordOut& out);
  // The picture address that the page at `page_url` shows, found by `pattern`;
  // empty when the page has none.
  std::string GetImageUrl(const std::string& pattern, const std::string& page_url,
                          std::shared_ptr<TAbortSignal> abort = nullptr);
  // The response body of a picture address through Http, at most
  // kMaxPictureBytes ("图片过大" beyond), in up to PictureAttempts GETs (or
  // `attempts` when given); an address gone (404, 410) is not asked again.
  // Raises the HTTP client's errors and EAbort on a stop.
  std::string DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort = nullptr,
                            int attempts = 0);
  // Whether the last download's answer was whole (not 202 or 304).
  bool WholeAnswer() const { return Http.StatusCode != 202 && Http.StatusCode != 304; }
  // The one way from a picture page to its picture: the page's HTML, its picture
  // element, then the picture (GetImageUrl, then DownloadImage). A page without
  // a picture address raises "图片地址为空:" and the page's address. In these
  // three, `abort`, when given, stands in for the client's own stop. Not for two
  // threads at once (Http is one client).
  TSitePicture FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort = nullptr);

 private:
  std::string site_root_;
  std::shared_ptr<TAbortSignal> abort_ = std::make_shared<TAbortSignal>();
};
