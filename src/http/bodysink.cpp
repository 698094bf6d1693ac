#include "http/bodysink.h"

#include "http/decode.h"

namespace {

// A body of unknown size that has come this far is a large one: the rest of its
// buffer gets huge pages, so that it costs far fewer page faults.
constexpr size_t kHugeAfterBytes = 4u << 20;

}  // namespace

void TStringBody::Begin(bool /*result*/, int64_t expected) {
  body_.clear();
  advised_ = false;
  const bool known = expected >= 0;
  const size_t want = known && static_cast<uint64_t>(expected) < limit_ ? static_cast<size_t>(expected) : limit_;
  if (want <= body_.capacity()) return;
  try {
    body_.reserve(want);
  } catch (const std::exception&) {
    return;  // no room for the whole reservation: Write grows as the bytes come
  }
  // Huge pages at once only for a size the server announced; a reservation for
  // an unknown size is mostly never touched.
  if (known) {
    AdviseHugePages(body_);
    advised_ = true;
  }
}

void TStringBody::Write(const char* data, size_t size) {
  const size_t need = body_.size() + size;
  if (need > body_.capacity()) {
    // Only when the reservation could not be made. Moving a buffer costs its old
    // and its new copy at once, so it doubles up to half the limit and then
    // takes the limit: the body and its move never pass the limit together.
    size_t next = body_.capacity() * 2 < 4096 ? 4096 : body_.capacity() * 2;
    if (next > limit_ / 2) next = limit_;
    body_.reserve(next < need ? need : next);
    advised_ = false;
  }
  body_.append(data, size);
  if (!advised_ && body_.size() >= kHugeAfterBytes) {
    AdviseHugePages(body_);
    advised_ = true;
  }
}

bool TStringBody::Restart() {
  body_.clear();
  return true;
}
