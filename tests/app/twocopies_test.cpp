// The real Quillvex, started twice in one folder on an X display with a window
// manager (Xvfb and openbox, as on a desktop without a tray): one main window;
// the second start ends at once, writing nothing, and brings the first back from
// minimised; after the first is killed a new start runs; the close box ends the
// program although "CloseMinTask" is on, since there is no tray to close to.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "children.h"
#include "demosite.h"
#include "folderwrites.h"
#include "qtwait.h"
#include "tempdir.h"

using apptest::Child;
using apptest::HaveTool;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

namespace {

// An X display of the test's own (the server picks a free number) with openbox.
class Desktop {
 public:
  Desktop() {
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec Xvfb -displayfd " + std::to_string(fds[1]) +
                                                 " -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null"},
        std::map<std::string, std::string>{});
    close(fds[1]);
    // The server writes its display number once it listens.
    std::string number;
    char c;
    pollfd ready{fds[0], POLLIN, 0};
    while (poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    // openbox runs its start-up command once it manages the screen: only then
    // is a newly mapped window sure to be framed (the supporting-WM property alone
    // comes earlier).
    ready_ = std::filesystem::temp_directory_path() / ("qvx-wm-ready-" + std::to_string(getpid()));
    std::filesystem::remove(ready_);
    wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--startup", "touch " + ready_.string()}, Env());
    WaitUntil([&] { return std::filesystem::exists(ready_); }, 20000);
  }
  ~Desktop() {
    // Asked to end, the X server removes its socket and lock file.
    if (wm_) wm_->Stop();
    if (xvfb_) xvfb_->Stop();
    std::filesystem::remove(ready_);
  }
  bool Ready() const { return !display_.empty() && std::filesystem::exists(ready_); }
  std::map<std::string, std::string> Env() const { return {{"DISPLAY", display_}}; }
  std::string Tool(const std::vector<std::string>& argv) const { return apptest::ToolLine(argv, Env()); }
  // The visible windows titled exactly `title`.
  std::vector<std::string> Windows(const std::string& title) const {
    Child search({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, Env());
    search.Wait(10000);
    std::vector<std::string> ids;
    std::istringstream lines(search.Output());
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) ids.push_back(id);
    return ids;
  }
  std::string State(const std::string& window) const { return Tool({"xprop", "-id", window, "_NET_WM_STATE"}); }
  // What the window and the screen's Quillvex windows look like, for a failure message.
  std::string Dump(const std::string& window) const {
    Child dump({"sh", "-c", "xprop -id " + window + " WM_STATE _NET_WM_STATE _NET_FRAME_EXTENTS; xwininfo -root -tree | grep -i quillvex; pgrep -a openbox; xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST"}, Env());
    dump.Wait(10000);
    return dump.Output();
  }

 private:
  std::string display_;
  std::filesystem::path ready_;
  std::unique_ptr<Child> xvfb_, wm_;  // wm_ ends first
};

}  // namespace

TEST(TwoCopies, OneWindowPerFolderAndAStaleLockIsTakenOver) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready());
  demo::DemoSite site{demo::SiteOptions{}};
  TempDir app, home;
  // The program folder: the built program, the sample site, no update server, no
  // autostart entry; closing minimises where a tray exists.
  std::error_code ec;
  std::filesystem::create_hard_link(QVX_QUILLVEX, app / "Quillvex", ec);
  if (ec) std::filesystem::copy_file(QVX_QUILLVEX, app / "Quillvex");
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=" + site.Root() + "\r\nAutoRun=0\r\nCloseMinTask=1\r\n");
  WriteFile(app / "set.ini", "[Server]\r\nPort=1\r\n");
  std::map<std::string, std::string> env = desktop.Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["HOME"] = home.path();
  env["XDG_CONFIG_HOME"] = home / "config";
  env["XDG_DATA_HOME"] = home / "data";
  env["XDG_RUNTIME_DIR"] = home.path();
  // D-Bus keeps a buffer to the end of a whole run, which would turn its exit
  // status: leaks are looked for in the second start only.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  std::map<std::string, std::string> second_env = env;
  second_env["ASAN_OPTIONS"] = "detect_leaks=1";
  auto start = [&] { return std::make_unique<Child>(std::vector<std::string>{app / "Quillvex"}, env, app.path()); };
  auto one_window = [&] { return desktop.Windows("Quillvex").size() == 1; };

  std::unique_ptr<Child> first = start();
  ASSERT_TRUE(WaitUntil(one_window, 60000)) << "no main window";
  const std::string window = desktop.Windows("Quillvex")[0];
  // The lock and the socket are in the user's runtime folder.
  std::string socket;
  for (const auto& e : std::filesystem::directory_iterator(home.path()))
    if (e.path().extension() == ".socket") socket = e.path();
  ASSERT_FALSE(socket.empty());
  ASSERT_TRUE(Exists(socket.substr(0, socket.size() - 7) + ".lock"));
  // Minimised: a later start must bring it back.
  // A window mapped a moment ago may not be managed yet and miss the request: ask
  // again until the window manager reports it hidden.
  ASSERT_TRUE(WaitUntil([&] {
    if (desktop.State(window).find("_NET_WM_STATE_HIDDEN") != std::string::npos) return true;
    desktop.Tool({"xdotool", "windowminimize", "--sync", window});
    return false;
  })) << desktop.Dump(window);

  // The first copy's update check runs once its window shows and logs how it
  // ended (the server here refuses at once): the second start is counted after.
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(app / "log", error)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("检查更新失败") != std::string::npos) return true;
    }
    return false;
  }, 60000)) << "the first copy's update check did not end";
  {
    testsupport::FolderWrites writes(app.path()), log(app / "log");
    QElapsedTimer took;
    took.start();
    Child second({app / "Quillvex"}, second_env, app.path());
    EXPECT_EQ(second.Wait(20000), 0);
    std::cout << "the second start ended after " << took.elapsed() << " ms" << std::endl;
    EXPECT_EQ(writes.Take(), 0);  // no settings, no lock, no store: nothing
    EXPECT_EQ(log.Take(), 0);     // not even a log line
  }
  ASSERT_TRUE(first->Running());
  EXPECT_TRUE(WaitUntil([&] { return desktop.State(window).find("_NET_WM_STATE_HIDDEN") == std::string::npos; }));
  EXPECT_TRUE(WaitUntil([&] { return desktop.Tool({"xdotool", "getactivewindow"}) == window; }));
  EXPECT_EQ(desktop.Windows("Quillvex"), std::vector<std::string>{window});

  // A copy that dies leaves its socket behind; the next start takes it over.
  first->Kill();
  ASSERT_TRUE(Exists(socket));
  ASSERT_TRUE(WaitUntil([&] { return desktop.Windows("Quillvex").empty(); }));
  std::unique_ptr<Child> third = start();
  ASSERT_TRUE(WaitUntil(one_window, 60000)) << "no main window after the stale lock";
  EXPECT_TRUE(third->Running());

  // The close box, on a desktop without a tray: the program ends (no question,
  // "CloseInfo" is off) instead of hiding where nobody could find it.
  const std::string third_window = desktop.Windows("Quillvex")[0];
  desktop.Tool({"xdotool", "windowactivate", "--sync", third_window});
  desktop.Tool({"xdotool", "key", "alt+F4"});
  EXPECT_EQ(third->Wait(20000), 0);
  EXPECT_FALSE(Exists(socket));
}

namespace {

// A forked child that sets itself up with `body` (true when done), says so, and
// waits to be killed.
pid_t ForkReady(const std::function<bool()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const char ok = body() ? 'y' : 'n';
    (void)!write(fds[1], &ok, 1);
    for (;;) pause();
  }
  close(fds[1]);
  char c = 'n';
  if (read(fds[0], &c, 1) != 1 || c != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return -1;
  }
  close(fds[0]);
  return pid;
}

int ConnectTo(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() + 1 >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), abstract ? len : sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

// Another user of the folder (uid 65534) listens on the abstract name the
// address once had and holds "Patchmule.lock"; this user's own peers flood the
// address: Quillvex starts and shows its window all the same (it says that the
// lock is another user's and reads on), and a second start still reaches it.
TEST(TwoCopies, AnotherUserCannotKeepQuillvexFromStarting) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready());
  demo::DemoSite site{demo::SiteOptions{}};
  TempDir app, home;
  std::error_code ec;
  std::filesystem::create_hard_link(QVX_QUILLVEX, app / "Quillvex", ec);
  if (ec) std::filesystem::copy_file(QVX_QUILLVEX, app / "Quillvex");
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=" + site.Root() + "\r\nAutoRun=0\r\n");
  WriteFile(app / "set.ini", "[Server]\r\nPort=1\r\n");
  std::map<std::string, std::string> env = desktop.Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["HOME"] = home.path();
  env["XDG_CONFIG_HOME"] = home / "config";
  env["XDG_DATA_HOME"] = home / "data";
  env["XDG_RUNTIME_DIR"] = home.path();
  env["ASAN_OPTIONS"] = "detect_leaks=0";

  struct stat st;
  ASSERT_EQ(stat(app.path().c_str(), &st), 0);
  char old_name[128];
  snprintf(old_name, sizeof old_name, "Quillvex-%u-%lx-%lx", geteuid(), static_cast<unsigned long>(st.st_dev),
           static_cast<unsigned long>(st.st_ino));
  const std::string lock = app / "Patchmule.lock";
  WriteFile(lock, "");
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  pid_t other = ForkReady([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, old_name, strlen(old_name));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const int held = open(lock.c_str(), O_RDONLY);
    return listener >= 0 && held >= 0 &&
           bind(listener, reinterpret_cast<sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strlen(old_name))) == 0 &&
           flock(held, LOCK_EX) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && listen(listener, 8) == 0;
  });
  ASSERT_GT(other, 0);
  pid_t flood = -1;
  // The children go with the test, however it ends.
  struct Reaper {
    std::vector<pid_t*> pids;
    ~Reaper() {
      for (pid_t* pid : pids)
        if (*pid > 0) {
          kill(*pid, SIGKILL);
          waitpid(*pid, nullptr, 0);
        }
    }
  } reaper{{&other, &flood}};

  Child first({app / "Quillvex"}, env, app.path());
  // It says so first, in a message the user closes.
  const std::string title = "\xE6\x8F\x90\xE7\xA4\xBA";  // "提示" in UTF-8, as X names it
  ASSERT_TRUE(WaitUntil([&] { return desktop.Windows(title).size() == 1 || !first.Running(); }, 60000));
  ASSERT_TRUE(first.Running());
  const std::string notice = desktop.Windows(title)[0];
  desktop.Tool({"xdotool", "windowactivate", "--sync", notice, "key", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return desktop.Windows("Quillvex").size() == 1; }, 60000)) << "no main window";

  std::string socket;
  for (const auto& e : std::filesystem::directory_iterator(home.path()))
    if (e.path().extension() == ".socket") socket = e.path();
  ASSERT_FALSE(socket.empty());
  flood = ForkReady([&] {
    for (int i = 0; i < 500; ++i)
      if (ConnectTo(socket, false) < 0) return false;
    return true;
  });
  ASSERT_GT(flood, 0);
  Child second({app / "Quillvex"}, env, app.path());
  EXPECT_EQ(second.Wait(20000), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(desktop.Windows("Quillvex").size(), 1u);
  first.Stop();
}
