/*
 * Helpers the desktop tests use to read what a window shows and to drive Qt while something
 * blocks. LatinTexts gathers visible texts through Collect, also visiting every page of each
 * stacked widget, and then drops the allowed Latin pieces. WithModal polls on a timer so it can
 * inspect a dialog whose opening call blocks. RunTool spawns a program and keeps Qt events flowing
 * until it exits. Shot saves a picture only when QVX_SHOTS is set.
 */
#include "texts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace desktoptest {

namespace {

// Label markup is stripped so only rich-text words count, an empty line edit reports its
// placeholder, and trees give the first column of every item found through the recursive "*"
// wildcard.
void Collect(QWidget* window, QStringList& texts) {
  auto add = [&](const QString& t) {
    if (!t.isEmpty()) texts << t;
  };
  add(window->windowTitle());
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Widgets hidden relative to the window are skipped, including stack pages that are not
    // current; LatinTexts visits those itself.
    if (!w->isVisibleTo(window)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add(QString(l->text()).remove(QRegularExpression("<[^>]*>")));
    if (auto* e = qobject_cast<QLineEdit*>(w)) add(e->text().isEmpty() ? e->placeholderText() : e->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) add(c->itemText(i));
    if (auto* tree = qobject_cast<QTreeWidget*>(w))
      for (QTreeWidgetItem* it : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) add(it->text(0));
  }
}

}  // namespace

std::string LatinTexts(QWidget* window) {
  QStringList texts;
  Collect(window, texts);
  // The pages of a stacked widget show one at a time: look at each.
  for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
    // The current page is restored after the loop, so the check leaves the window as the caller
    // had it.
    const int current = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
      stack->setCurrentIndex(i);
      Collect(stack->widget(i), texts);
    }
    stack->setCurrentIndex(current);
  }
  QStringList latin;
  // For example, "保存(&S)" becomes "保存" and is not reported, while "Cancel" keeps its letters and
  // is. The colour pattern is anchored, so it only clears a text that is exactly a colour value.
  static const QRegularExpression allowed(R"(Quillvex|\(&[A-Za-z]\)|^#[0-9A-Fa-f]{6}$)");
  static const QRegularExpression letter("[A-Za-z]");
  for (QString t : texts) {
    if (t.remove(allowed).contains(letter)) latin << t;
  }
  // The current stack page is collected twice, once by the window pass and once in the loop, so
  // repeats are dropped here.
  latin.removeDuplicates();
  return latin.join(" | ").toStdString();
}

void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  // open() blocks inside the dialog's own event loop, so this timer fires there. The flag makes
  // inspect run once, even if the timer fires again before close() takes effect.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    seen = true;
    inspect(modal);
    modal->close();
  });
  poll.start();
  open();
  poll.stop();
  if (!seen) throw std::runtime_error("no modal window came up");
}

void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("QVX_SHOTS");
  if (!dir || !*dir) return;
  // Pending layout and paint events are handled first, so the grab shows the finished window.
  QApplication::processEvents();
  w->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
}

int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  // The extra entries come after every inherited one, and the pointers in envp point into
  // env_text, so it has to outlive the spawn.
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  // Events keep flowing while the child runs: it may talk to a site in this process.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(5000);
  }
  // A child ended by a signal gives -1, like a spawn that failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace desktoptest
