#pragma once
// A scripted TCP server on 127.0.0.1 for byte-level HTTP tests: the request head
// of each accepted connection is read and recorded, then the script plays exact
// bytes, with pauses, splits and early closes; the connection closes after it.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawConnection {
 public:
  explicit RawConnection(int fd) : fd_(fd) {}
  // Reads up to the blank line of a request head (or until the peer closes).
  std::string ReadHead();
  // Sends the bytes at once; false when the peer is gone.
  bool Send(const std::string& bytes);
  // Sends in pieces of `piece` bytes with a pause after each, so that each piece
  // reaches the client's reads on its own.
  bool SendSplit(const std::string& bytes, size_t piece, std::chrono::milliseconds pause = std::chrono::milliseconds(2));
  void Pause(std::chrono::milliseconds ms);
  // Waits until the client has read every byte sent so far (nothing left in
  // either socket's queue); false when that has not happened within `bound`.
  // A script that must split the client's reads, or land bytes before a
  // reset, waits for it instead of pausing.
  bool WaitPeerRead(std::chrono::milliseconds bound = std::chrono::seconds(10));
  int fd() const { return fd_; }
  // The request head read when the connection was accepted.
  std::string head;
  // Its request target ("/path?query").
  std::string Target() const;

 private:
  int fd_;
};

class RawServer {
 public:
  using Script = std::function<void(RawConnection&)>;
  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // The request heads received, in order.
  std::vector<std::string> Requests();
  int Connections() const { return connections_; }

 private:
  void Loop();
  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
