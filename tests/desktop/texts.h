#pragma once
// Helpers for the desktop tests: what a window shows, and waiting on events.
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "qtwait.h"
#include "update/updatecheck.h"

class QWidget;

namespace desktoptest {

// The update prompt answered "no" (there is no update server in these tests).
struct NoUpdate : IUpdateUi {
  bool AskUpdate() override { return false; }
  void OpenUrl(const std::string&) override {}
};

// Every text the window shows (captions, labels, buttons, hints in empty boxes,
// list entries, every page of a stacked widget) that holds a Latin letter, apart
// from the program's name, mnemonic markers such as "(&X)" and colour values
// ("#a0a0a4"); joined by " | ", UTF-8.
std::string LatinTexts(QWidget* window);

using testsupport::WaitUntil;

// Runs `inspect` on the modal window that `open` brings up, then closes it.
void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect);

// Saves a picture of `w` into $QVX_SHOTS (when set) as `name`.
void Shot(QWidget* w, const char* name);

// Runs a program without a shell; its exit status, or -1 when it did not run or
// was killed.
int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace desktoptest
