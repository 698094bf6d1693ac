// The way back to the user-interface thread, used by worker threads.
#include "ui/uichannel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui/gbktext.h"

TEST(UiChannel, PostsRunOnTheTargetThreadUntilClosed) {
  QObject target;
  TUiChannel channel(&target);
  std::atomic<int> ran{0};
  QThread* ui = QThread::currentThread();
  bool on_ui = false;
  std::thread worker([&] { channel.Post([&] { on_ui = QThread::currentThread() == ui; ++ran; }); });
  worker.join();
  QDeadlineTimer deadline(5000);
  while (ran == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(on_ui);

  // After Close a post is dropped, even when it was made from another thread.
  channel.Close();
  std::thread late([&] { channel.Post([&] { ++ran; }); });
  late.join();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ran, 1);
}

TEST(GbkText, RoundTripsChineseText) {
  const QString text = QString::fromUtf16(u"海贼王 第1话");
  const std::string gbk = ToGbk(text);
  EXPECT_EQ(gbk, "海贼王 第1话");  // narrow literals are GBK
  EXPECT_EQ(FromGbk(gbk), text);
}
