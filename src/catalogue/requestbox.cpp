/*
 * Keeps one waiting request per lane and numbers every post. Take serves the lane whose request is
 * older, and last_main_ and viewer_cutoff_ decide which results still reach a window.
 */
#include "catalogue/requestbox.h"

#include <utility>

unsigned long TRequestBox::Post(TCartoonRequest request) {
  request.Number = ++last_;
  // The cutoff is raised to just below the new number, so the running viewer job's results are
  // dropped while this opening's still arrive; a page change never moves it.
  if (ForTheViewer(request.JobKind)) {
    // A chapter opened makes what the viewer asked before it useless.
    if (request.JobKind == jkOpenChapter && running_ && ForTheViewer(*running_)) viewer_cutoff_ = last_ - 1;
    viewer_ = std::move(request);
  } else {
    last_main_ = request.Number;
    main_ = std::move(request);
  }
  return last_;
}

bool TRequestBox::Supersedes(TJobKind kind) const {
  if (!running_) return false;
  if (ForTheViewer(kind)) return kind == jkOpenChapter && ForTheViewer(*running_);
  return !ForTheViewer(*running_);
}

std::optional<TCartoonRequest> TRequestBox::Take() {
  std::optional<TCartoonRequest>* lane = nullptr;
  // Numbers only grow, so the lower number is the older post.
  if (main_ && (!viewer_ || main_->Number < viewer_->Number))
    lane = &main_;
  else if (viewer_)
    lane = &viewer_;
  if (!lane) return std::nullopt;
  std::optional<TCartoonRequest> taken = std::exchange(*lane, std::nullopt);
  running_ = taken->JobKind;
  return taken;
}

bool TRequestBox::Finish() {
  running_.reset();
  return Waiting();
}

bool TRequestBox::WithdrawViewer() {
  viewer_.reset();
  viewer_cutoff_ = last_;
  return running_ && ForTheViewer(*running_);
}
