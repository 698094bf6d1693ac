// TMyHttp's receive path (head, chunked bodies, decoding) driven from random bytes
// that arrive over a socket pair in random pieces.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "http/transaction.h"

namespace {

class Receiver : public TMyHttp {
 public:
  using TMyHttp::Receive;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::thread writer([&] {
    size_t at = 0, i = 0;
    while (at < size) {
      size_t n = 1 + (data[i++ % size] % 200);
      if (n > size - at) n = size - at;
      if (send(fds[1], data + at, n, MSG_NOSIGNAL) <= 0) break;
      at += n;
    }
    close(fds[1]);
  });
  Receiver r;
  r.Handle = fds[0];
  r.RecvTimeout = 5;
  std::string body;
  try {
    r.Receive(body);
  } catch (const std::exception&) {
  }
  writer.join();
  r.Close();
  return 0;
}
