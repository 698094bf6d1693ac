#pragma once
// One running copy per program folder. The first start in a folder holds the lock
// file "Quillvex.lock" there and listens on a local socket named after the folder;
// a later start in the same folder asks that copy to show its main window and
// ends, writing nothing. A lock left by a copy that died is taken over (the lock
// names its process, which is gone). Copies in other folders are other
// installations and run side by side.
//
// The socket lives in the abstract namespace: a socket file cannot be made on
// every file system a portable folder may sit on (a FAT stick), its path would be
// limited to 107 bytes, and an abstract name goes with its process.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  enum TStart {
    siFirst,        // this copy runs; it shows itself when a later start asks
    siSignalled,    // a copy runs in this folder and was asked to show itself: end now
    siUnreachable,  // a live copy holds the folder but takes no request (another
                    // user's or another machine's): end now, after telling the user
  };

  // `folder` ends with "/" (the program folder).
  explicit TSingleInstance(const std::string& folder, QObject* parent = nullptr);
  ~TSingleInstance() override;

  TStart Start();

  // Runs on this thread each time a later start asks this copy to show itself.
  std::function<void()> OnShowRequested;
  // How long a later start keeps trying to reach the copy that holds the lock,
  // which may be a moment away from listening.
  int ReachTimeoutMs = 500;

  // The socket's name: the user and the folder (device and inode, so that every
  // path to one folder gives one name).
  const QString& ServerName() const { return name_; }
  const QString& LockFileName() const { return lock_path_; }

 private:
  bool Listen();
  bool Signal(int timeout_ms);  // asks the copy listening on the name to show itself
  void Accept();
  void Read(QLocalSocket* socket);

  QString lock_path_;
  QString name_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};
