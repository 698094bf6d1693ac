#pragma once
// An IPv4 TCP client: connect by host name (through the DNS cache), send a whole
// buffer, read what has arrived. Each wait for the socket (the connect included)
// is bounded in seconds; the wait for a host name's lookup only by the system's
// resolver, but it runs on a helper thread, so that every wait, that one too,
// ends at once when the object's abort signal is raised. Failures raise Exception
// with the system's GBK messages and leave ErrorCode negative; an abort raises
// EAbort.
#include <cstdint>
#include <memory>
#include <string>

#include "http/abortsignal.h"

// ErrorCode values.
enum : int {
  kErrSend = -1,         // send failed (also the transaction's own failures)
  kErrAvailable = -2,    // the available count could not be read (reads no longer ask)
  kErrPeerClosed = -3,   // readable but empty: the peer has closed
  kErrRecv = -4,         // the read failed
  kErrSocket = -5,       // the socket could not be created
  kErrResolve = -6,      // the host name could not be resolved
  kErrConnect = -14,     // the connection was refused, failed or timed out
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

  int Handle = -1;  // -1 when no socket is open (0 is a valid descriptor)
  int SendTimeout = 30;
  int RecvTimeout = 30;  // also bounds the connect
  int ErrorCode = 0;

  // While `signal` is raised, every wait of this object ends at once with EAbort.
  void SetAbortSignal(std::shared_ptr<TAbortSignal> signal) { abort_ = std::move(signal); }
  bool AbortRaised() const { return abort_ && abort_->Raised(); }

  virtual void Close();
  virtual void Connect(const std::string& /*host*/, uint16_t /*port*/) {}
  void SendStream(const std::string& stream);
  // On entry `count` is the capacity; true with `count` bytes read, false when
  // the connection has ended or the read failed.
  bool ReceiveBuffer(char* buffer, int& count);

 protected:
  // Raises EAbort when the abort signal is raised.
  void CheckAbort() const;
  const TAbortSignal* AbortSignal() const { return abort_.get(); }
  // Waits up to `seconds` for the open socket; false on time-out or a failed
  // wait, EAbort when the signal is raised meanwhile.
  bool Wait(bool for_reading, int seconds) const;

 private:
  std::shared_ptr<TAbortSignal> abort_;
};

class TTcpClient : public TMySocket {
 public:
  void Connect(const std::string& host, uint16_t port) override;
};
