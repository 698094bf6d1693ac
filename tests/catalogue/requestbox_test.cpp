// The worker's request box without threads: each row is a script of what the
// windows and the worker's loop do, with what the box answers at every step.
#include "catalogue/requestbox.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Step {
  std::string op;      // "post L|C|O|P" (listing, chapters, open chapter, page change), "take",
                       // "finish", "withdraw", "silence", "main N", "viewer N", "supersedes L|C|O|P"
  std::string answer;  // the number posted; the kind and number taken or "-"; "waiting" or "idle";
                       // "stop" or "-"; "yes" or "no"
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char kKinds[] = "LCOP";  // by TJobKind

std::string Do(TRequestBox& box, const std::string& op) {
  std::istringstream in(op);
  std::string verb, arg;
  in >> verb >> arg;
  if (verb == "post") {
    TCartoonRequest r;
    r.JobKind = static_cast<TJobKind>(std::string(kKinds).find(arg[0]));
    return std::to_string(box.Post(r));
  }
  if (verb == "take") {
    auto r = box.Take();
    return r ? kKinds[r->JobKind] + std::to_string(r->Number) : "-";
  }
  if (verb == "finish") return box.Finish() ? "waiting" : "idle";
  if (verb == "withdraw") return box.WithdrawViewer() ? "stop" : "-";
  if (verb == "silence") {
    box.SilenceViewer();
    return "-";
  }
  if (verb == "supersedes")
    return box.Supersedes(static_cast<TJobKind>(std::string(kKinds).find(arg[0]))) ? "yes" : "no";
  if (verb == "main") return box.ForMainWindow(std::stoul(arg)) ? "yes" : "no";
  if (verb == "viewer") return box.ForViewer(std::stoul(arg)) ? "yes" : "no";
  ADD_FAILURE() << "unknown step " << op;
  return "";
}

class RequestBoxTable : public ::testing::TestWithParam<Case> {};

TEST_P(RequestBoxTable, AnswersEachStep) {
  TRequestBox box;
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    EXPECT_EQ(Do(box, s.op), s.answer) << "step " << i << ": " << s.op;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RequestBoxTable,
    ::testing::Values(
        // Two signals while a job runs: the latest runs once after it, and then nothing.
        Case{"SignalsDuringARunningJobRunOnceAfterIt",
             {{"post L", "1"}, {"take", "L1"}, {"post C", "2"}, {"post C", "3"}, {"finish", "waiting"},
              {"take", "C3"}, {"finish", "idle"}, {"take", "-"}}},
        // A request replaced before it started never runs, nor do its results show.
        Case{"AReplacedRequestIsDropped",
             {{"post L", "1"}, {"post C", "2"}, {"take", "C2"}, {"main 1", "no"}, {"main 2", "yes"},
              {"finish", "idle"}, {"take", "-"}}},
        // A page request waiting behind a running one is dropped when the viewer
        // closes; the running one is to be stopped; neither reaches the viewer.
        Case{"WithdrawalDropsTheWaitingPageRequestAndStopsTheRunningOne",
             {{"post O", "1"}, {"take", "O1"}, {"post P", "2"}, {"withdraw", "stop"}, {"viewer 1", "no"},
              {"viewer 2", "no"}, {"finish", "idle"}, {"take", "-"}}},
        // The main window's requests are not the viewer's to withdraw.
        Case{"WithdrawalLeavesTheMainWindowsRequests",
             {{"post L", "1"}, {"take", "L1"}, {"post C", "2"}, {"withdraw", "-"}, {"finish", "waiting"},
              {"take", "C2"}, {"main 2", "yes"}}},
        // The next viewer's requests are its own again.
        Case{"RequestsAfterAWithdrawalReachTheViewer",
             {{"withdraw", "-"}, {"post O", "1"}, {"viewer 1", "yes"}, {"take", "O1"}, {"finish", "idle"},
              {"withdraw", "-"}, {"viewer 1", "no"}, {"post P", "2"}, {"viewer 2", "yes"}}},
        // Numbers grow with every request; the viewer's do not replace a listing's results.
        Case{"NumbersGrowAndViewerRequestsLeaveAListingsResults",
             {{"post L", "1"}, {"take", "L1"}, {"post O", "2"}, {"post P", "3"}, {"main 1", "yes"},
              {"post C", "4"}, {"main 1", "no"}, {"finish", "waiting"}, {"take", "P3"}, {"finish", "waiting"},
              {"take", "C4"}}},
        // Two lanes: a viewer request never drops the main window's waiting one,
        // nor the reverse; each window's newest runs, the older request first.
        Case{"AViewerRequestLeavesTheWaitingListing",
             {{"post L", "1"}, {"take", "L1"}, {"post C", "2"}, {"post O", "3"}, {"finish", "waiting"},
              {"take", "C2"}, {"finish", "waiting"}, {"take", "O3"}, {"finish", "idle"}, {"take", "-"}}},
        Case{"AListingLeavesTheWaitingChapterOpening",
             {{"post P", "1"}, {"take", "P1"}, {"post O", "2"}, {"post L", "3"}, {"post L", "4"},
              {"finish", "waiting"}, {"take", "O2"}, {"finish", "waiting"}, {"take", "L4"}, {"main 3", "no"}}},
        // The latest wins over the running job too: a listing or chapters request
        // stops a running listing or chapters job, never a viewer's.
        Case{"AMainWindowRequestStopsOnlyTheMainWindowsRunningJob",
             {{"supersedes L", "no"}, {"post L", "1"}, {"take", "L1"}, {"supersedes L", "yes"},
              {"supersedes C", "yes"}, {"supersedes P", "no"}, {"supersedes O", "no"}, {"finish", "idle"},
              {"post P", "2"}, {"take", "P2"}, {"supersedes L", "no"}, {"supersedes C", "no"}}},
        // A chapter opened stops the running viewer job and silences it; a page
        // change does not (its pages are fetched ahead for the next turn).
        Case{"AChapterOpenedStopsAndSilencesTheViewersRunningJob",
             {{"post P", "1"}, {"take", "P1"}, {"supersedes P", "no"}, {"supersedes O", "yes"}, {"post P", "2"},
              {"viewer 1", "yes"}, {"post O", "3"}, {"viewer 1", "no"}, {"viewer 2", "no"}, {"viewer 3", "yes"},
              {"finish", "waiting"}, {"take", "O3"}}},
        // The viewer went on to another chapter: the running page change goes on but
        // tells it nothing; the chapter asked for next does.
        Case{"ANewChapterSilencesWhatWasAskedBefore",
             {{"post P", "1"}, {"take", "P1"}, {"silence", "-"}, {"post O", "2"}, {"viewer 1", "no"},
              {"viewer 2", "yes"}, {"finish", "waiting"}, {"take", "O2"}}},
        // A job run directly (number 0) belongs to no request.
        Case{"ADirectJobIsNeverReplacedNorWithdrawn",
             {{"post L", "1"}, {"withdraw", "-"}, {"main 0", "yes"}, {"viewer 0", "yes"}}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
