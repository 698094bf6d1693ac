#pragma once
// The windows of the update check at start-up, apart from the prompt: the
// window shown while Patchmule installs an update, and the failure message.
#include <functional>
#include <string>

class QWidget;

// A modal window saying that an update is being installed, shown until
// `finished` holds (asked every `poll_ms`); false when the user closed it first.
bool WaitForUpdaterWindow(QWidget* parent, const std::function<bool()>& finished, int poll_ms = 200);
// A failed update (GBK text), titled "提示".
void ShowUpdateFailedBox(QWidget* parent, const std::string& message);
// How a check the user asked for ended (GBK text), titled "提示".
void ShowUpdateResultBox(QWidget* parent, const std::string& message);
