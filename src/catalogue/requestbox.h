#pragma once
// The worker's mailbox, in two lanes: the main window's requests (listings and
// chapters) and the viewer's (opening a chapter, page changes). In each lane one
// request waits at a time: a newer one replaces it (the latest wins), and the
// replaced one never runs; a request of one window never drops the other's. The
// worker takes the waiting requests in the order they were made. Each request
// gets a number that grows with every request; results carry it, so that a
// window shows only those of the request it waits for. A newer request of the
// same kind also stops the running one (the worker raises its stop). The viewer
// withdraws its requests when it closes.
// Plain data without threads or locks: the worker keeps it under its mutex.
#include <optional>

#include "catalogue/request.h"

class TRequestBox {
 public:
  // Puts `request` in its lane under a new number and answers the number. A
  // request that still waits in that lane is dropped.
  unsigned long Post(TCartoonRequest request);
  // Whether a request of `kind`, posted now, makes the running job's work
  // useless, so that it is to be stopped: a listing or chapters request while a
  // listing or chapters job runs, a chapter opened while a viewer job runs.
  bool Supersedes(TJobKind kind) const;
  // The older of the waiting requests, now running; none when nothing waits.
  std::optional<TCartoonRequest> Take();
  // The running request has ended; answers whether another one waits.
  bool Finish();
  bool Waiting() const { return main_.has_value() || viewer_.has_value(); }
  bool ViewerWaiting() const { return viewer_.has_value(); }
  bool Running() const { return running_.has_value(); }

  // The viewer is closing: a waiting chapter opening or page change is dropped,
  // and no request made so far sends anything more to the viewer. Answers whether
  // a viewer job is running (its fetch is to be stopped).
  bool WithdrawViewer();
  // The viewer went on to another chapter: nothing asked for so far reaches it
  // any more (what waits still runs, and what runs goes on).
  void SilenceViewer() { viewer_cutoff_ = last_; }

  // Whether the results of request `number` still go to the main window: no newer
  // listing or chapters request has been made (the viewer's do not count).
  bool ForMainWindow(unsigned long number) const { return number == 0 || number >= last_main_; }
  // Whether the results of request `number` may still reach the viewer.
  bool ForViewer(unsigned long number) const { return number == 0 || number > viewer_cutoff_; }
  unsigned long Last() const { return last_; }

 private:
  static bool ForTheViewer(TJobKind kind) { return kind == jkOpenChapter || kind == jkPageChange; }

  std::optional<TCartoonRequest> main_;    // the main window's waiting request
  std::optional<TCartoonRequest> viewer_;  // the viewer's
  std::optional<TJobKind> running_;        // the kind of the running job
  unsigned long last_ = 0;                 // the number of the latest request
  unsigned long last_main_ = 0;            // ... of the latest listing or chapters request
  unsigned long viewer_cutoff_ = 0;        // requests up to this one send nothing to the viewer
};
