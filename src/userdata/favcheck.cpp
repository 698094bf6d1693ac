/*
 * Runs the check for new chapters. Run walks the books in order, CheckBook fetches one book's
 * chapter list through the owned site client, and the sink hears progress, each book and the end
 * of the round. Requests are spaced by next_request_, which is reset after every answer and waited
 * on in WaitUntil. Stop sets stopped_ under the mutex and wakes that wait. TFavoritesChecker runs
 * Run on a thread of its own and shares a running flag with that thread.
 */
#include "userdata/favcheck.h"

#include <cmath>

#include "common/exception.h"
#include "common/helpers.h"
#include "common/log.h"
#include "http/httpdate.h"

using Clock = std::chrono::steady_clock;

// A value made only of digits is a number of seconds; anything else is parsed as an HTTP date. A
// failed parse or an exception gives none.
std::optional<long long> RetryAfterSeconds(const std::string& value, TDateTime now_utc) {
  const std::string text = TrimText(value);
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    // Past a day the exact number no longer matters (and cannot overflow).
    if (text.size() > 9) return 86400LL * 365;
    return std::stoll(text);
  }
  try {
    std::string zone;
    const TDateTime when = ParseHttpDate(text, zone);
    // A result of 0 is taken as a date that could not be parsed.
    if (when == 0) return std::nullopt;
    // TDateTime differences count in days, so multiplying by 86400 gives seconds; subtracting the
    // zone offset brings the date to UTC. A date 90 s ahead gives 90.0.
    const double seconds = (when - ZoneOffset(zone) - now_utc) * 86400.0;
    if (!std::isfinite(seconds)) return std::nullopt;
    // A time already past gives 0. Otherwise the value rounds up with a 0.001 s tolerance, so
    // 90.0005 gives 90 and 90.5 gives 91, capped at one year.
    return seconds <= 0 ? 0LL : static_cast<long long>(std::min(std::ceil(seconds - 0.001), 86400.0 * 365));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// next_request_ starts at the clock's epoch, so the first request goes out without waiting.
TFavoritesCheck::TFavoritesCheck(std::string site_root, TCheckPacing pacing)
    : site_(std::move(site_root)), pacing_(pacing) {
  // Each attempt is a request the delay applies to: the client tries once, and
  // the round decides whether to try again.
  site_.PageRetryCount = 1;
}

// The flag is set under the lock before the client is stopped and the waiters are woken, so a
// woken WaitUntil sees it. A request already under way is left to the client's Stop.
void TFavoritesCheck::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  site_.Stop();
  wake_.notify_all();
}

// Returns as soon as Stop is called; a time already past returns at once. The result is false
// exactly when stopped.
bool TFavoritesCheck::WaitUntil(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [&] { return stopped_; });
  return !stopped_;
}

TFavoritesCheck::Outcome TFavoritesCheck::CheckBook(const TFavoriteTarget& book, TCheckedBook& result,
                                                    std::chrono::milliseconds& pause) {
  // A connection that failed is tried once more (after the delay, like any request).
  constexpr int kAttempts = 2;
  // A negative delay counts as 0.
  const auto delay = std::chrono::milliseconds(std::max(0, pacing_.DelayMs));
  for (int attempt = 1;; ++attempt) {
    // Every attempt waits for its turn first, so retrying a failed connection also keeps the
    // delay.
    if (!WaitUntil(next_request_)) return Outcome::Stopped;
    // Cleared on every attempt so that chapters from a failed try never mix into the next one.
    result.Chapters.clear();
    result.Error.clear();
    TPageAnswer answer;
    try {
      site_.GetChapters(
          book.Url,
          {[&](const std::string& name, const std::string& url) {
             result.Chapters.push_back({name, url});
           },
           [](const std::string& name, const std::string& url) { WriteLog("失败：Name:" + name + ";Url:" + url); }},
          &answer);
      // Set after a successful answer, counted from its end.
      next_request_ = Clock::now() + delay;
    } catch (const EAbort&) {
      return Outcome::Stopped;
    } catch (const std::exception& e) {
      // The delay runs from the end of an answer, so that the site sees the
      // requests at least that far apart whatever the time on the way.
      next_request_ = Clock::now() + delay;
      result.Chapters.clear();
      // A 503 without Retry-After counts as an ordinary failure, not as a request to wait.
      const bool asked_to_wait = answer.Status == 429 || (answer.Status == 503 && !answer.RetryAfter.empty());
      if (asked_to_wait) {
        const auto seconds = RetryAfterSeconds(answer.RetryAfter, Now() - LocalUtcOffset());
        // A value that gives none is not compared here and falls to the default pause below.
        if (seconds && *seconds > pacing_.MaxRetryAfterSeconds) {
          result.Error = "网站要求" + std::to_string(*seconds) + "秒后再来";
          // A pause of max marks a wait too long to honour; Run then ends the round without trying
          // the book again.
          pause = std::chrono::milliseconds::max();
          return Outcome::Throttled;
        }
        // "120" gives 120000 ms. A value above MaxRetryAfterSeconds has already returned above.
        pause = seconds ? std::chrono::milliseconds(*seconds * 1000)
                        : std::chrono::milliseconds(std::max(0, pacing_.DefaultRetryAfterMs));
        result.Error = "网站请求暂停(HTTP " + std::to_string(answer.Status) + ")";
        return Outcome::Throttled;
      }
      // Status 0 means no HTTP answer. Only on the first attempt does that loop for another try;
      // every other failure fails the book.
      if (answer.Status == 0 && attempt < kAttempts) continue;
      result.Error = e.what();
      return Outcome::Failed;
    }
    if (result.Chapters.empty()) {
      result.Error = "没有找到章节:" + book.Url;
      return Outcome::Failed;
    }
    // A list above kMaxCheckedChapters is refused, the same limit ParseKeys sets for stored marks.
    if (result.Chapters.size() > kMaxCheckedChapters) {
      result.Chapters.clear();
      result.Error = "章节过多(超过" + std::to_string(kMaxCheckedChapters) + "话)，未检查";
      return Outcome::Failed;
    }
    return Outcome::Checked;
  }
}

// Clears this object's stop flag and the client's, so a round started after Stop can run.
void TFavoritesCheck::Resume() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  site_.Resume();
}

void TFavoritesCheck::Run(const std::vector<TFavoriteTarget>& books, IFavoritesCheckSink& sink) {
  TRoundEnd end;
  end.Total = static_cast<int>(books.size());
  sink.Progress(0, end.Total);
  for (size_t i = 0; i < books.size(); ++i) {
    TCheckedBook result;
    result.Index = static_cast<int>(i);
    result.Name = books[i].Name;
    result.Url = books[i].Url;
    std::chrono::milliseconds pause{0};
    Outcome outcome = CheckBook(books[i], result, pause);
    // Only a finite pause is waited out, and only once, by moving next_request_ forward. The next
    // CheckBook's WaitUntil does the waiting, so Stop can cut it short.
    if (outcome == Outcome::Throttled && pause != std::chrono::milliseconds::max()) {
      // Waited out, then the same book again; a second "wait" in a row ends the round.
      next_request_ = std::max(next_request_, Clock::now() + pause);
      outcome = CheckBook(books[i], result, pause);
    }
    if (outcome == Outcome::Throttled) {
      end.Reason = result.Error;
      // The throttled book and every later one are listed as not checked, and no Book call is made
      // for them.
      for (size_t k = i; k < books.size(); ++k) end.NotChecked.push_back(static_cast<int>(k));
      break;
    }
    if (outcome == Outcome::Stopped) {
      end.Stopped = true;
      for (size_t k = i; k < books.size(); ++k) end.NotChecked.push_back(static_cast<int>(k));
      break;
    }
    if (outcome == Outcome::Failed) ++end.Failed;
    else ++end.Checked;
    // Failed books are reported too, with their error and no chapters.
    sink.Book(result);
    sink.Progress(static_cast<int>(i) + 1, end.Total);
  }
  // Whatever the outcome, Ended is called once for each Run.
  sink.Ended(end);
}

TFavoritesChecker::TFavoritesChecker(std::string site_root, TCheckPacing pacing)
    : check_(std::make_unique<TFavoritesCheck>(std::move(site_root), pacing)) {}

TFavoritesChecker::~TFavoritesChecker() { Stop(); }

bool TFavoritesChecker::Running() const { return *running_; }

// A finished thread is joined before a new one starts. running_ is set before the thread is
// created, so a second Start on the same thread returns false.
bool TFavoritesChecker::Start(std::vector<TFavoriteTarget> books, std::shared_ptr<IFavoritesCheckSink> sink) {
  if (*running_) return false;
  if (thread_.joinable()) thread_.join();
  check_->Resume();
  *running_ = true;
  // The thread gets the raw check pointer, which the destructor's join keeps valid, plus shared
  // copies of the running flag and the sink.
  thread_ = std::thread([check = check_.get(), running = running_, books = std::move(books), sink = std::move(sink)] {
    check->Run(books, *sink);
    *running = false;
  });
  return true;
}

// Does nothing without a thread. Otherwise the check stays stopped after the join until the next
// Start calls Resume.
void TFavoritesChecker::Stop() {
  if (!thread_.joinable()) return;
  check_->Stop();
  thread_.join();
}
