#pragma once
// The worker's three picture buffers (previous, current and next page), guarded
// by one mutex. Each buffer remembers which page it holds, so a turn never shows
// the picture of another page, and a page a buffer already holds is not fetched
// or decoded again.
#include <memory>
#include <mutex>
#include <string>

#include "reading/prefetchlevel.h"

// A picture decoded for painting. The catalogue only carries it from the
// viewer's decoder back to the viewer, which knows what it holds.
class TDecodedPicture {
 public:
  virtual ~TDecodedPicture() = default;
};
using TDecodedPicturePtr = std::shared_ptr<const TDecodedPicture>;

struct TPictureBuffer {
  int page = -1;  // the page whose picture the bytes are; -1 when empty
  std::shared_ptr<const std::string> bytes;
  // The picture already decoded by the viewer's decoder (see the worker's
  // PictureDecoder), so that a page turn only paints; empty when there is none.
  TDecodedPicturePtr decoded;
  // Whether it holds the picture of `p`.
  bool Holds(int p) const { return page == p && bytes && !bytes->empty(); }
};

// Which page each buffer holds (-1: none).
struct TBufferPages {
  int Prior = -1, Current = -1, Next = -1;
};

// What a page request does.
struct TPageTurn {
  int Shift = 0;  // +1: current to prior, next to current; -1: the reverse; 0: none
  TPrefetchLevel PrefetchLevel = plAll;
  int ShownPage = -1;  // the buffered page shown at once, -1 when the worker must fetch it
  TPictureBuffer Shown;  // that page's buffer (empty when ShownPage is -1)
};

// The page request from page `old_page` to `new_page` with the buffers as they are.
// A one-page turn shifts the buffers; it shows the buffered neighbour only when
// the shifted current buffer really holds the page asked for (the worker may lag
// behind rapid turns), and otherwise asks for the page like a jump (level 3).
TPageTurn PageTurnFor(int old_page, int new_page, const TBufferPages& buffers);

// The buffers after a shift.
TBufferPages Shifted(const TBufferPages& buffers, int shift);

class TPictureBuffers {
 public:
  enum Slot { Prior = 0, Current = 1, Next = 2 };

  void Store(Slot slot, int page, std::shared_ptr<const std::string> bytes,
             TDecodedPicturePtr decoded = nullptr);
  TPictureBuffer Get(Slot slot) const;
  // Whether `slot` holds the picture of `page`.
  bool Holds(Slot slot, int page) const;
  // A page request from `old_page` to `new_page` as one step: decides the shift
  // and the prefetch level by what the buffers hold, shifts, and hands out the
  // page to show at once (PageTurnFor).
  TPageTurn Turn(int old_page, int new_page);
  void Clear();

 private:
  TBufferPages PagesLocked() const;

  mutable std::mutex mutex_;  // innermost: nothing is locked under it
  TPictureBuffer slots_[3];
};
