#pragma once
// A blocking IPv4 TCP client: connect by host name (through the DNS cache), send a
// whole buffer, read what has arrived. Each wait is bounded in seconds. Failures
// raise Exception with the system's GBK messages and leave ErrorCode negative.
#include <cstdint>
#include <string>

// ErrorCode values.
enum : int {
  kErrSend = -1,         // send failed (also the transaction's own failures)
  kErrAvailable = -2,    // the available count could not be read
  kErrPeerClosed = -3,   // readable but empty: the peer has closed
  kErrRecv = -4,         // the read failed
  kErrSocket = -5,       // the socket could not be created
  kErrResolve = -6,      // the host name could not be resolved
  kErrConnect = -14,     // the connection was refused or failed
  kErrRecvWait = -15,    // waiting for data timed out or failed
  kErrSendWait = -16,    // waiting to send timed out or failed
};

// True when the socket became readable (or writable) within `seconds`.
bool WaitSocket(int handle, bool for_reading, int seconds);

class TMySocket {
 public:
  TMySocket() = default;
  virtual ~TMySocket();
  TMySocket(const TMySocket&) = delete;
  TMySocket& operator=(const TMySocket&) = delete;

  int Handle = 0;  // 0 when no socket is open
  int SendTimeout = 30;
  int RecvTimeout = 30;
  int ErrorCode = 0;

  virtual void Close();
  virtual void Connect(const std::string& /*host*/, uint16_t /*port*/) {}
  void SendStream(const std::string& stream);
  // On entry `count` is the capacity; true with `count` bytes read, false when
  // the connection has ended or the read failed.
  bool ReceiveBuffer(char* buffer, int& count);
};

class TTcpClient : public TMySocket {
 public:
  void Connect(const std::string& host, uint16_t port) override;
};
