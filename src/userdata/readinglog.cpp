#include "userdata/readinglog.h"

THistoryLog::THistoryLog(TCTHistory& history, std::string file_name,
                         std::function<void(const std::string&)> save_failed)
    : history_(history), file_name_(std::move(file_name)), save_failed_(std::move(save_failed)) {}

int THistoryLog::ChapterOpened(TReading& reading) {
  if (!reading.Chapter) return 0;
  const int i = history_.Record(reading.BookName, reading.Chapter->ChaptersName(), reading.Chapter->ChaptersUrl(),
                                reading.BookUrl);
  reading.Entry = history_.FChapters->Items(i);
  // Saved whether or not the entry is new, as after every chapter opened.
  Save();
  return reading.Entry ? ResumePage(*reading.Entry) : 0;
}

void THistoryLog::PageRead(const TReading& reading, int page, int count) {
  if (!reading.Entry || count <= 0 || page < 0 || page >= count) return;
  // A chapter read to its last page is finished: it starts again at the first.
  const int last = page == count - 1 ? 1 : page + 1;
  if (reading.Entry->LastPage == last) return;
  reading.Entry->LastPage = last;
  unsaved_ = true;
}

void THistoryLog::ReadingEnded() {
  if (unsaved_) Save();
}

void THistoryLog::Save() {
  try {
    history_.SaveToXml(file_name_);
    unsaved_ = false;
  } catch (const std::exception& e) {
    if (save_failed_) save_failed_(e.what());
  }
}
