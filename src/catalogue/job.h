#pragma once
// A job request of the page-fetch worker: what a window asks for, written as a
// whole and read by the worker when the job starts. The enumerators keep the
// numbers the jobs have always had (they appear in logs and tests).
#include <string>

#include "reading/prefetchlevel.h"

enum TJobKind : int {
  jkListing = 0,      // a book listing (latest, letter index or search)
  jkChapters = 1,     // the chapters of the opened book
  jkOpenChapter = 2,  // open a chapter in the viewer
  jkPageChange = 3,   // the viewer turned to another page
};

enum TListSource : int { lsLatest = 0, lsLetter = 1, lsSearch = 2 };

struct TCartoonJob {
  TJobKind JobKind = jkListing;
  TPrefetchLevel PrefetchLevel = plAll;  // page change
  TListSource ListSource = lsLatest;     // listing
  int PageIndex = 1;                     // listing: listing page, from 1
  std::string SearchKey;                 // listing: letter or search text (GBK)
  std::string SearchType = "name";       // "name" or "author"
};
