/*
 * Decides a page turn from the pages the slots hold and then applies it: Turn runs PageTurnFor and
 * shifts the slots under one lock, so no Store can slip in between the check and the shift.
 */
#include "reading/picturebuffers.h"

TBufferPages Shifted(const TBufferPages& b, int shift) {
  if (shift > 0) return {b.Current, b.Next, -1};
  if (shift < 0) return {-1, b.Prior, b.Current};
  return b;
}

TPageTurn PageTurnFor(int old_page, int new_page, const TBufferPages& buffers) {
  TPageTurn turn;
  if (new_page != old_page + 1 && new_page != old_page - 1) return turn;  // a jump or the same page
  turn.Shift = new_page > old_page ? 1 : -1;
  // For example, turning from 5 to 6 with {4,5,6}: the shifted current is 6, so page 6 is shown at
  // once. With Next still -1, the shift still happens, but ShownPage stays -1 and the level stays
  // plAll.
  if (Shifted(buffers, turn.Shift).Current == new_page) {
    turn.PrefetchLevel = turn.Shift > 0 ? plNeighbours : plPrevious;
    turn.ShownPage = new_page;
  }
  return turn;
}

void TPictureBuffers::Store(Slot slot, int page, std::shared_ptr<const std::string> bytes,
                            TDecodedPicturePtr decoded) {
  std::lock_guard lock(mutex_);
  slots_[slot] = {page, std::move(bytes), std::move(decoded)};
}

TPictureBuffer TPictureBuffers::Get(Slot slot) const {
  std::lock_guard lock(mutex_);
  return slots_[slot];
}

bool TPictureBuffers::Holds(Slot slot, int page) const {
  std::lock_guard lock(mutex_);
  return slots_[slot].Holds(page);
}

TBufferPages TPictureBuffers::PagesLocked() const {
  // A slot stored with empty bytes reports -1, so it never counts as holding its page.
  auto page_of = [this](Slot s) { return slots_[s].Holds(slots_[s].page) ? slots_[s].page : -1; };
  return {page_of(Prior), page_of(Current), page_of(Next)};
}

TPageTurn TPictureBuffers::Turn(int old_page, int new_page) {
  std::lock_guard lock(mutex_);
  TPageTurn turn = PageTurnFor(old_page, new_page, PagesLocked());
  if (turn.Shift > 0) {
    slots_[Prior] = std::move(slots_[Current]);
    slots_[Current] = std::move(slots_[Next]);
    slots_[Next] = {};
  } else if (turn.Shift < 0) {
    slots_[Next] = std::move(slots_[Current]);
    slots_[Current] = std::move(slots_[Prior]);
    slots_[Prior] = {};
  }
  // The copy is taken after the shift, while the lock is still held.
  if (turn.ShownPage >= 0) turn.Shown = slots_[Current];
  return turn;
}

void TPictureBuffers::Clear() {
  std::lock_guard lock(mutex_);
  for (auto& s : slots_) s = {};
}
