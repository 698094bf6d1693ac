#include "catalogue/siteclient.h"

#include "common/exception.h"
#include "common/log.h"
#include "platform/codepage.h"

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
      return SearchUrl(EncodeSearchKey(job.SearchKey), job.SearchType) +
             (later ? "&page=" + std::to_string(job.PageIndex) : std::string());
    case lsLatest:
    default:
      return later ? site_root_ + "/?page=" + std::to_string(job.PageIndex) : site_root_;
  }
}

std::string TSiteClient::EncodeSearchKey(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : platform::GbkToUtf8(text)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void TSiteClient::FetchPage(const std::string& url, THtmlParse& page, std::string& final_address,
                            std::shared_ptr<TAbortSignal> abort, TPageAnswer* answer) {
  THttpGet get;
  get.RetryCount = PageRetryCount;
  get.SetAbortSignal(abort ? std::move(abort) : abort_);
  try {
    get.Get(url, page, "utf-8", final_address);
  } catch (const Exception&) {
    if (answer) {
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
  page_count = 1;
  if (!siterules::ReadBooks(page, final_address, site_root_, source, search_type, out)) return false;
  page_count = siterules::ReadPageCount(page);
  return true;
}

void TSiteClient::GetChapters(const std::string& book_url, const siterules::TRecordOut& out, TPageAnswer* answer) {
  THtmlParse page;
  std::string final_address;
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

std::string TSiteClient::DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort, int attempts) {
  if (attempts <= 0) attempts = PictureAttempts;
  // Http answers to the given stop for this download only.
  Http.SetAbortSignal(abort ? std::move(abort) : abort_);
  struct Restore {
    TSiteClient& site;
    ~Restore() { site.Http.SetAbortSignal(site.abort_); }
  } restore{*this};
  std::string body, final_address;
  for (int attempt = 1;; ++attempt) {
    try {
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
      const bool same_again = Http.ErrorCode == kErrTooSlow || Http.ErrorCode == kErrBadFraming ||
                              Http.StatusCode == 404 || Http.StatusCode == 410;
      if (attempt >= attempts || same_again) throw;
    }
  }
  if (!final_address.empty() && (Http.StatusCode == 202 || Http.StatusCode == 304)) WriteLog(url + "下载错误!");
  return body;
}

TSitePicture TSiteClient::FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort) {
  TSitePicture picture;
  picture.Url = GetImageUrl(siterules::kPicture, page_url, abort);
  if (picture.Url.empty()) throw Exception("图片地址为空:" + page_url);
  picture.Bytes = DownloadImage(picture.Url, std::move(abort));
  picture.Whole = WholeAnswer();
  return picture;
}
