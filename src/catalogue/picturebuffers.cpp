/*
 * Keeps the previous, current and next page buffers under one mutex, so a store, read, shift or
 * clear never sees a half-moved set; a shift moves each buffer's page number with its bytes and
 * decoded picture, and the freed slot reads page -1.
 */
#include "catalogue/picturebuffers.h"

void TPictureBuffers::Store(Slot slot, int page, std::shared_ptr<const std::string> bytes,
                            TDecodedPicturePtr decoded) {
  std::lock_guard lock(mutex_);
  slots_[slot] = {page, std::move(bytes), std::move(decoded)};
}

TPictureBuffer TPictureBuffers::Get(Slot slot) const {
  std::lock_guard lock(mutex_);
  // Answers a copy, so the caller keeps its bytes and picture alive even after a later shift or
  // clear.
  return slots_[slot];
}

void TPictureBuffers::ShiftForward() {
  std::lock_guard lock(mutex_);
  slots_[Prior] = std::move(slots_[Current]);
  slots_[Current] = std::move(slots_[Next]);
  slots_[Next] = {};
}

void TPictureBuffers::ShiftBack() {
  std::lock_guard lock(mutex_);
  slots_[Next] = std::move(slots_[Current]);
  slots_[Current] = std::move(slots_[Prior]);
  slots_[Prior] = {};
}

void TPictureBuffers::Clear() {
  std::lock_guard lock(mutex_);
  for (auto& s : slots_) s = {};
}
