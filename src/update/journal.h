#pragma once
// The journal of one package being installed. Patchmule unpacks a package into a
// staging folder inside the program folder, then writes its plan there, synced,
// before it changes anything: the folders it creates and, for each file, the
// target, the name its old file is moved aside to and the name of the new file
// in the staging folder. Each rename is then the record of its step: a step is
// done once its new file has left the staging folder. Whoever finds a journal
// (Patchmule's next run, or Quillvex's start-up) finishes it before anything
// else: forward when every step was done, else back to the old files.
#include <string>
#include <vector>

namespace update {

// Staging folders are named this plus six random characters.
inline constexpr char kStagingPrefix[] = ".patchmule-staging-";
inline constexpr char kJournalName[] = "journal";
// Before the first step is undone the journal's state line is changed in place
// (synced) from forward to back: from then on the package only goes back, even
// when every step had been done. Written in place, the mark needs no new file,
// so a roll-back works on a file system out of inodes. Journals of an older
// version have no state line and were marked by this file instead.
inline constexpr char kRollBackMark[] = "rolling-back";

struct TJournalStep {
  bool folder = false;  // a folder to create, else a file to place
  std::string target;   // relative to the folder the package installs into
  std::string backup;   // in the staging folder: where the replaced file goes; empty for a new file
  std::string staged;   // in the staging folder: the new file
};

// The journal's text, and back; false for a text that is not a whole journal.
std::string FormatJournal(const std::vector<TJournalStep>& steps);
// `rolling_back`, when given, receives the state line's mark (false for a
// journal without one).
bool ParseJournal(const std::string& text, std::vector<TJournalStep>& steps, bool* rolling_back = nullptr);

// Marks the journal of `staging` as rolling back, in place. Throws
// platform::FileError.
void MarkRollingBack(const std::string& staging);

// True when a staging folder found in `destination` may be trusted with its
// journal: a folder (not a link) of this user that nobody else may enter, whose
// steps all stay inside `destination` on paths without links and touch neither
// the user's own files nor another staging folder. `why` says what was wrong.
bool TrustedJournal(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
                    std::string& why);
// A user's own file, never an update's (compared ignoring letter case).
bool IsUserFileName(const std::string& name);

// Writes the journal into `staging`, synced with the folder. Throws
// platform::FileError.
void WriteJournal(const std::string& staging, const std::vector<TJournalStep>& steps);

// Puts back every step of `steps` that was done, in reverse order, after marking
// the staging folder as rolling back: old files return, new files and created
// folders go. Safe to run again after it was cut short. False, with `error`,
// when something could not be put back.
bool RollBack(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
              std::string& error);

// True when every step was done and no roll-back had begun (`rolling_back`: the
// journal's mark).
bool AllStepsDone(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
                  bool rolling_back);

// Flushes the folders the steps changed, so the new names are on the disk before
// the old files are thrown away.
void SyncTargets(const std::string& destination, const std::vector<TJournalStep>& steps);

// Removes a staging folder, its journal first: a staging folder without a journal
// is stale whatever else it still holds.
void RemoveStaging(const std::string& staging);

// Finishes every journal found in the staging folders of `destination` (forward
// or back), then removes each staging folder that no unfinished journal refers
// to. Logs what it did. False when a journal could not be finished: its staging
// folder stays for the next attempt, and `error` says why.
bool RecoverInterruptedPackages(const std::string& destination, std::string& error);

}  // namespace update
