#include "http/bodysink.h"

#include <new>

#include "http/decode.h"

namespace {

// The room a body of unknown size starts with: most pages fit in it. One that
// outgrows it is a large one and takes the limit at once.
constexpr size_t kFirstRoomBytes = 1u << 20;

}  // namespace

void TStringBody::Begin(bool /*result*/, int64_t expected) {
  body_.clear();
  const bool known = expected >= 0;
  size_t want = known ? static_cast<size_t>(expected) : kFirstRoomBytes;
  if (want > limit_) want = limit_;
  if (want <= body_.capacity()) return;
  try {
    body_.reserve(want);
  } catch (const std::exception&) {
    return;  // no room for it: Write grows as the bytes come
  }
  if (known) AdviseHugePages(body_);
}

void TStringBody::Write(const char* data, size_t size) {
  const size_t need = body_.size() + size;
  if (need > body_.capacity()) {
    // The limit as address space, taken once: memory is used only as the bytes
    // arrive, and the buffer never moves again. Moving costs the old bytes
    // twice for a moment, which is why the first room is small.
    try {
      body_.reserve(limit_ > need ? limit_ : need);
    } catch (const std::bad_alloc&) {
      const size_t doubled = body_.capacity() * 2 < limit_ ? body_.capacity() * 2 : limit_;
      body_.reserve(doubled > need ? doubled : need);
    }
    AdviseHugePages(body_);
  }
  body_.append(data, size);
}

bool TStringBody::Restart() {
  body_.clear();
  return true;
}
