#pragma once
// One running copy per program folder and user. The first start holds a lock
// and listens on a local socket, both named after the folder (device and inode,
// so that every path to one folder gives one name) and kept in a folder only
// this user may enter: the user's runtime folder, else ".quillvex-UID" (0700) in
// the program folder. A later start of the same user asks that copy to show its
// main window and ends, writing nothing. Nobody else can hold the lock or the
// address: another user's copy in the same folder is another user's business,
// and both ends check the other's user by the socket's peer credentials before
// a request is sent or taken.
//
// The lock is an flock, dropped by the kernel with its holder however it ends.
// The listener takes at most kMaxPeers connections at a time: a flood of peers
// that send nothing costs it neither its descriptors nor its requests.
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
    siSignalled,    // a copy of this user runs in this folder and was asked to show itself: end now
    siUnreachable,  // a copy of this user holds the folder but takes no request: end now,
                    // after telling the user
  };

  static constexpr int kMaxPeers = 8;

  // `folder` ends with "/" (the program folder). `private_folder`: where the lock
  // and the socket go; empty to choose it (PrivateFolderFor).
  explicit TSingleInstance(const std::string& folder, const std::string& private_folder = "");
  ~TSingleInstance() override;

  TStart Start();

  // Runs on this thread each time a later start asks this copy to show itself.
  std::function<void()> OnShowRequested;
  // How long a later start keeps trying to reach the copy that holds the lock,
  // which may be a moment away from listening.
  int ReachTimeoutMs = 500;
  // How long a peer may take to send its request.
  int RequestTimeoutMs = 2000;

  // The folder only this user may enter, for the program folder `folder`:
  // $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may
  // enter, else "<folder>.quillvex-UID/" (made 0700 when missing, used only when
  // it is this user's and nobody else's). Empty when neither can be had.
  static std::string PrivateFolderFor(const std::string& folder);

  // The socket's path and the lock's ("" without a private folder).
  const QString& ServerName() const { return name_; }
  const QString& LockFileName() const { return lock_path_; }
  // Connections open now (for the tests of a flood).
  int Peers() const { return peers_; }

 private:
  bool Listen();
  bool Signal(int timeout_ms);  // asks the copy listening on the name to show itself
  void Accept();
  void Read(QLocalSocket* socket);
  void Drop(QLocalSocket* socket);

  QString lock_path_;
  QString name_;
  int lock_fd_ = -1;
  QLocalServer* server_ = nullptr;
  int peers_ = 0;
};

// True when the peer of the connected local socket `fd` runs as this user.
bool PeerIsThisUser(int fd);
