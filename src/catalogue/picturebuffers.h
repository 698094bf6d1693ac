#pragma once
// The worker's three picture buffers (previous, current and next page), guarded
// by one mutex. Each buffer remembers which page it holds, so a turn never shows
// the picture of another page.
#include <memory>
#include <mutex>
#include <string>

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
};

class TPictureBuffers {
 public:
  enum Slot { Prior = 0, Current = 1, Next = 2 };

  void Store(Slot slot, int page, std::shared_ptr<const std::string> bytes,
             TDecodedPicturePtr decoded = nullptr);
  TPictureBuffer Get(Slot slot) const;
  // One page forward: current becomes previous, next becomes current.
  void ShiftForward();
  // One page back: current becomes next, previous becomes current.
  void ShiftBack();
  void Clear();

 private:
  mutable std::mutex mutex_;
  TPictureBuffer slots_[3];
};
