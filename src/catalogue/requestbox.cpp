#include "catalogue/requestbox.h"

#include <utility>

unsigned long TRequestBox::Post(TCartoonRequest request) {
  request.Number = ++last_;
  if (!ForTheViewer(request.JobKind)) last_main_ = request.Number;
  waiting_ = std::move(request);
  return last_;
}

std::optional<TCartoonRequest> TRequestBox::Take() {
  std::optional<TCartoonRequest> taken = std::exchange(waiting_, std::nullopt);
  if (taken) running_ = taken->JobKind;
  return taken;
}

bool TRequestBox::Finish() {
  running_.reset();
  return waiting_.has_value();
}

bool TRequestBox::WithdrawViewer() {
  if (waiting_ && ForTheViewer(waiting_->JobKind)) waiting_.reset();
  viewer_cutoff_ = last_;
  return running_ && ForTheViewer(*running_);
}
