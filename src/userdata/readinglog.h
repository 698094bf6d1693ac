#pragma once
// What the viewer tells of the reading, kept in the history: each chapter
// opened gets its entry (saved at once, as a chapter opened from the list is),
// and each entry the page to go on at, saved when the reader leaves the chapter
// or closes the viewer, never on a page turn (a turn must not wait for the disk).
#include <functional>
#include <string>

#include "catalogue/reading.h"
#include "userdata/history.h"

class THistoryLog : public IReadingLog {
 public:
  // `save_failed` shows why "MyHistory.xml" could not be written (GBK).
  THistoryLog(TCTHistory& history, std::string file_name, std::function<void(const std::string&)> save_failed);

  int ChapterOpened(TReading& reading) override;
  void PageRead(const TReading& reading, int page, int count) override;
  void ReadingEnded() override;
  // Writes the history now; a failure goes to `save_failed`.
  void Save();

 private:
  TCTHistory& history_;
  const std::string file_name_;
  std::function<void(const std::string&)> save_failed_;
  bool unsaved_ = false;  // a page read since the last save
};
