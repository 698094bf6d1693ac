#pragma once
// The shared references between the windows and the worker. Each is a shared
// pointer: a job takes its own copy when it starts, so a list that a running job
// fills stays alive until the job has ended, even when a window replaces it.
#include <memory>

#include "catalogue/records.h"

std::shared_ptr<TCTBooksList> CurrentBooksList();
void SetCurrentBooksList(std::shared_ptr<TCTBooksList> list);
std::shared_ptr<TCTChaptersList> CurrentChaptersList();
void SetCurrentChaptersList(std::shared_ptr<TCTChaptersList> list);
