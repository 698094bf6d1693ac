/*
 * Tests of the platform helpers: resolving names inside a folder whatever their case, the program
 * folder and its override, reading a version stamp from an executable, and a manual-reset event.
 * Each test stands alone, with TempDir giving the file tests a fresh folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/event.h"
#include "platform/folders.h"
#include "platform/version.h"
#include "tempdir.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Folders, ExistingNamesAreFoundWhateverTheirCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Update");
  WriteFile(dir / "Update/Renewal.Ini", "x");
  WriteFile(dir / "Set.ini", "x");
  EXPECT_EQ(ResolvePath(dir.path(), "set.ini"), dir / "Set.ini");
  EXPECT_EQ(ResolvePath(dir.path(), "update/renewal.ini"), dir / "Update/Renewal.Ini");
  // Only the parts that exist are matched by case; "New.ini" is absent, so the folder takes its
  // found spelling "Update" and the file name keeps "New.ini".
  EXPECT_EQ(ResolvePath(dir.path(), "UPDATE/New.ini"), dir / "Update/New.ini");  // new file keeps its spelling
  EXPECT_EQ(ResolvePath(dir.path(), "log/"), dir / "log/");
  std::filesystem::create_directories(dir / "Log");
  // The trailing slash survives, and once a folder named "Log" exists the lookup returns that
  // spelling instead of "log".
  EXPECT_EQ(ResolvePath(dir.path(), "log/"), dir / "Log/");
}

TEST(Folders, ProgramFolderIsTheExecutablesUnlessSet) {
  EXPECT_EQ(ProgramFolder(), testsupport::BinaryFolder());
  SetProgramFolder("/tmp/elsewhere");
  EXPECT_EQ(ProgramFolder(), "/tmp/elsewhere/");
  // Setting an empty folder removes the override, so the executable's folder applies again.
  SetProgramFolder("");
  EXPECT_EQ(ProgramFolder(), testsupport::BinaryFolder());
}

TEST(VersionStamp, ReadsTheStampOrNothing) {
  EXPECT_EQ(ReadVersionStamp("/proc/self/exe"), "1.0.0.1");
  EXPECT_EQ(ReadVersionStamp("/bin/sh"), "");  // ELF without the stamp
  TempDir dir;
  // A file with an ELF-like start followed by filler must give an empty stamp rather than an
  // error.
  WriteFile(dir / "junk", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(100, '\xFF'));
  EXPECT_EQ(ReadVersionStamp(dir / "junk"), "");
  EXPECT_EQ(ReadVersionStamp(dir / "missing"), "");
}

TEST(ManualResetEvent, StaysSetUntilReset) {
  ManualResetEvent ev;
  EXPECT_FALSE(ev.WaitFor(std::chrono::milliseconds(1)));
  std::thread t([&] { ev.Set(); });
  // Wait returns whether Set runs before or after it, because the event stays set once set.
  ev.Wait();
  t.join();
  EXPECT_TRUE(ev.WaitFor(std::chrono::milliseconds(0)));  // still set: wakes every waiter
  ev.Reset();
  EXPECT_FALSE(ev.IsSet());
}
