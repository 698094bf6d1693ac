#include "catalogue/siteclient.h"

#include <algorithm>

#include "common/exception.h"
#include "common/helpers.h"
#include "common/log.h"
#include "platform/codepage.h"

// Trailing slashes are dropped so that appended paths such as "/Result" follow a single slash.
// Http answers to the client's own stop by default and refuses picture bodies over
// kMaxPictureBytes.
TSiteClient::TSiteClient(std::string site_root) : site_root_(std::move(site_root)) {
  while (!site_root_.empty() && site_root_.back() == '/') site_root_.pop_back();
  Http.SetAbortSignal(abort_);
  Http.BodyLimit = kMaxPictureBytes;
}

std::string TSiteClient::LetterUrl(const std::string& letter, int page) const {
  return site_root_ + "/folder/folderList2.jsp?letter=" + letter + "&demo=3&page=" + std::to_string(page);
}

std::string TSiteClient::SearchUrl(const std::string& encoded_text, const std::string& search_type) const {
  return site_root_ + "/Result?searchstr=" + encoded_text + "&searchtype=" + search_type;
}

std::string TSiteClient::ListingUrl(const TCartoonJob& job) const {
  // The first page of the latest books and of a search is the address they have
  // always had; a later page, which the site announces in its paging line, asks
  // for its number.
  const bool later = job.PageIndex > 1;
  switch (job.ListSource) {
    case lsLetter:
      return LetterUrl(job.SearchKey, job.PageIndex);
    case lsSearch:
      // Example: page 3 appends "&page=3" to the search address, while page 1 or below appends
      // nothing.
      return SearchUrl(EncodeSearchKey(job.SearchKey), job.SearchType) +
             (later ? "&page=" + std::to_string(job.PageIndex) : std::string());
    case lsLatest:
    default:
      // Any other source is treated as the latest books. Page 2 gives the root plus "/?page=2",
      // while page 1 gives the root itself.
      return later ? site_root_ + "/?page=" + std::to_string(job.PageIndex) : site_root_;
  }
}

std::string TSiteClient::EncodeSearchKey(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Every byte of the converted text, ASCII included, becomes %XX in upper-case hex. Example: byte
  // 0xE4 gives %E4, since 0xE4 >> 4 is 14 (E) and 0xE4 & 15 is 4.
  for (unsigned char c : platform::GbkToUtf8(text)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void TSiteClient::FetchPage(const std::string& url, THtmlParse& page, std::string& final_address,
                            std::shared_ptr<TAbortSignal> abort, TPageAnswer* answer) {
  // Each page fetch uses its own getter with the page retry count and page size limit. It stops on
  // the given signal, or on the client's own signal when none is given.
  THttpGet get;
  get.RetryCount = PageRetryCount;
  get.BodyLimit = kMaxPageBytes;
  get.SetAbortSignal(abort ? std::move(abort) : abort_);
  try {
    get.Get(url, page, "utf-8", final_address);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    // A body over the page limit gets its own message, with the limit shifted by 20 bits to whole
    // megabytes (rounded down). An over-large header keeps the getter's error.
    if (get.ErrorCode == kErrTooLarge && !get.Response.HeadTooLarge)
      throw Exception("页面过大(超过" + std::to_string(kMaxPageBytes >> 20) + "MB):" + url);
    if (answer) {
      // `answer` is filled only on failure: Status 0 means no HTTP status was had, and Retry-After
      // is read only when there is a status.
      answer->Status = get.StatusCode > 0 ? get.StatusCode : 0;
      answer->RetryAfter = answer->Status ? get.Response.Values("Retry-After") : std::string();
    }
    throw;
  }
}

bool TSiteClient::GetBooks(const std::string& page_url, TListSource source, const std::string& search_type,
                           const siterules::TRecordOut& out, int& page_count) {
  THtmlParse page;
  std::string final_address;
  FetchPage(page_url, page, final_address);
  // page_count stays 1 when ReadBooks answers false; only a page that was read is asked for its
  // page count.
  page_count = 1;
  if (!siterules::ReadBooks(page, final_address, site_root_, source, search_type, out)) return false;
  page_count = siterules::ReadPageCount(page);
  return true;
}

void TSiteClient::GetChapters(const std::string& book_url, const siterules::TRecordOut& out, TPageAnswer* answer) {
  THtmlParse page;
  std::string final_address;
  // Only the chapters fetch passes an answer, so its caller can see the status and Retry-After of
  // a failed request.
  FetchPage(book_url, page, final_address, nullptr, answer);
  siterules::ReadChapters(page, book_url, final_address, out);
}

void TSiteClient::GetPages(const std::string& chapter_url, const siterules::TRecordOut& out) {
  THtmlParse page;
  std::string final_address;
  FetchPage(chapter_url, page, final_address);
  siterules::ReadPages(page, final_address, site_root_, out);
}

std::string TSiteClient::GetImageUrl(const std::string& pattern, const std::string& page_url,
                                     std::shared_ptr<TAbortSignal> abort) {
  THtmlParse page;
  std::string final_address;
  FetchPage(page_url, page, final_address, std::move(abort));
  return siterules::ReadPictureAddress(page, pattern);
}

void TSiteClient::StartPage() {
  // A host that failed to connect is remembered until the next StartPage or EndPage, so a failure
  // counts only within one page's fetch.
  unreachable_.clear();
  page_started_ = std::chrono::steady_clock::now();
}

void TSiteClient::EndPage() {
  unreachable_.clear();
  page_started_.reset();
}

std::string TSiteClient::DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort, int attempts) {
  // Zero or fewer attempts means PictureAttempts.
  if (attempts <= 0) attempts = PictureAttempts;
  TMyUrl address;
  address.Parse(url);
  // Hosts are compared in lower case with their port, so "Img.X:80" and "img.x:80" are one host.
  const std::string host = LowerAscii(address.HostPort);
  // A host that did not take a connection a moment ago would cost another
  // connect time-out for the same answer.
  if (unreachable_.count(host)) throw Exception("连接服务器失败:" + url);
  const int grace = Http.TransferGrace;
  // Without StartPage, the grace is counted from this call.
  const auto started = page_started_.value_or(std::chrono::steady_clock::now());
  // Http answers to the given stop for this download only.
  Http.SetAbortSignal(abort ? std::move(abort) : abort_);
  struct Restore {
    TSiteClient& site;
    int grace;
    // However the loop ends, by break or by throw, Http goes back to the client's own stop and its
    // original grace.
    ~Restore() {
      site.Http.SetAbortSignal(site.abort_);
      site.Http.TransferGrace = grace;
    }
  } restore{*this, grace};
  std::string body, final_address;
  for (int attempt = 1;; ++attempt) {
    try {
      // The page's grace time is shared by its attempts: each gets what is left.
      if (grace > 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                            started).count();
        // Example: with a grace of 30 and 12 seconds spent, the attempt gets 18. When 29.6 seconds
        // are spent, they count as 29 and the attempt gets 1, the floor, so no attempt gets zero
        // or less.
        Http.TransferGrace = std::max(1, grace - static_cast<int>(spent));
      }
      Http.Get(url, body, final_address);
      break;
    } catch (const EAbort&) {
      throw;
    } catch (const Exception&) {
      // A body over the limit: no attempt can help.
      if (Http.ErrorCode == kErrTooLarge)
        throw Exception("图片过大(超过" + std::to_string(kMaxPictureBytes >> 20) + "MB):" + url);
      // A stalled or malformed answer would come the same way again, and so
      // would a picture gone; a cut connection or an error status (503) may not.
      const bool no_connection = Http.ErrorCode == kErrConnect || Http.ErrorCode == kErrResolve;
      // The host is marked before the rethrow, so later pictures from the same page on that host
      // fail at once.
      if (no_connection) unreachable_.insert(host);
      const bool same_again = Http.ErrorCode == kErrTooSlow || Http.ErrorCode == kErrBadFraming ||
                              Http.StatusCode == 404 || Http.StatusCode == 410 || no_connection;
      const bool out_of_time =
          grace > 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(grace);
      // Example: with 3 attempts, a 503 answer is tried again up to three times. A 404 or a
      // refused connection throws on the first attempt, and so does any error once the grace has
      // run out.
      if (attempt >= attempts || same_again || out_of_time) throw;
    }
  }
  // A 202 or 304 answer is not raised: it is only logged, and its body is returned.
  if (!final_address.empty() && (Http.StatusCode == 202 || Http.StatusCode == 304)) WriteLog(url + "下载错误!");
  return body;
}

TSitePicture TSiteClient::FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort,
                                       bool same_page) {
  struct Page {
    TSiteClient& site;
    bool own;
    ~Page() {
      if (own) site.EndPage();
    }
  } page{*this, !same_page};
  if (!same_page) StartPage();
  TSitePicture picture;
  picture.Url = GetImageUrl(siterules::kPicture, page_url, abort);
  // An empty address raises before any download is tried.
  if (picture.Url.empty()) throw Exception("图片地址为空:" + page_url);
  picture.Bytes = DownloadImage(picture.Url, std::move(abort));
  picture.Whole = WholeAnswer();
  return picture;
}
