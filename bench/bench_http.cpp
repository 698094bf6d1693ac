// TMyHttp.Get of a 50 MB body from a server on 127.0.0.1, beside curl on the same
// address in the same run; the same for a gzip-encoded body; and peak memory.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "http/transaction.h"
#include "timing.h"

namespace {

// Both responses carry this body, and main checks that every received body has exactly this size.
constexpr size_t kBody = 50u * 1024 * 1024;

// Compresses in a single Z_FINISH call: level 1, and window bits 16 + MAX_WBITS select the gzip
// wrapper. The output is sized by deflateBound so that one call can finish.
std::string Gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Trims the output to the bytes actually written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A server process: "/plain" and "/gzip", one response per connection.
pid_t StartServer(int& port) {
  // The port stays zero from value-initialisation, so bind takes a free loopback port, which
  // getsockname reads back.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 16);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  // The parent closes its copy of the socket and returns the child's pid. The child never returns
  // and serves until main kills it.
  pid_t pid = fork();
  if (pid != 0) {
    close(fd);
    return pid;
  }
  // The bodies are built in the child after the fork, so the parent returns at once and main's
  // warm-up waits for them.
  std::string body;
  body.reserve(kBody);
  unsigned seed = 1;
  while (body.size() < kBody) {
    // A fixed seed and a linear step make the body the same on every run.
    seed = seed * 1103515245 + 12345;
    body += "<li>item " + std::to_string(seed % 100000) + " of the page</li>\r\n";
  }
  // Trimmed so the body is exactly kBody, as the size check in main expects.
  body.resize(kBody);
  const std::string plain = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string gz = Gzip(body);
  const std::string zipped = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
                             "\r\n\r\n" + gz;
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    std::string head;
    char ch;
    while (head.find("\r\n\r\n") == std::string::npos && read(c, &ch, 1) == 1) head += ch;
    // Any head containing "/gzip" gets the compressed answer; every other request gets the plain
    // one.
    const std::string& r = head.find("/gzip") != std::string::npos ? zipped : plain;
    for (size_t at = 0; at < r.size();) {
      ssize_t n = send(c, r.data() + at, r.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Ends the write side, then drains reads until the client closes, so close comes only after
    // the client has read everything.
    shutdown(c, SHUT_WR);
    while (read(c, &ch, 1) > 0) {
    }
    close(c);
  }
}

double Curl(const std::string& url, bool compressed) {
  // curl discards the body; --compressed asks for gzip and decodes it, as the gzip run of TMyHttp
  // must.
  std::string cmd = "curl -s -o /dev/null " + std::string(compressed ? "--compressed " : "") + url;
  return bench::MedianMs(5, [&] {
    if (std::system(cmd.c_str()) != 0) std::printf("bench: curl failed\n");
  });
}

}  // namespace

int main() {
  int port = 0;
  pid_t server = StartServer(port);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Warm up until the server has built its bodies.
  for (int i = 0; i < 100; ++i) {
    // Get throws until the server answers; each failure waits 100 ms, for up to 100 tries, about
    // 10 s.
    try {
      TMyHttp h;
      std::string b, f;
      h.Get(base + "/plain", b, f);
      break;
    } catch (...) {
      usleep(100000);
    }
  }
  // The rate is mb / (ms / 1000): 50 MB in 250 ms gives 200 MB/s.
  const double mb = kBody / (1024.0 * 1024.0);
  long rss_before = 0;
  {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    rss_before = u.ru_maxrss;
  }
  for (bool gz : {false, true}) {
    const std::string url = base + (gz ? "/gzip" : "/plain");
    double ours = bench::MedianMs(5, [&] {
      TMyHttp h;
      std::string body, final_address;
      h.Get(url, body, final_address);
      if (body.size() != kBody) std::printf("bench: wrong size %zu\n", body.size());
    });
    double ref = Curl(url, gz);
    // Higher is better with goal 0.8, so our rate must reach 80% of curl's.
    bench::Report(gz ? "http_get_gzip_50MB_rate" : "http_get_50MB_rate", mb / (ours / 1000), "MB/s",
                  gz ? "curl_compressed" : "curl", mb / (ref / 1000), 0.8, false);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
  double peak_mb = u.ru_maxrss / 1024.0;
  (void)rss_before;
  // Peak memory may be at most 3 times the body size.
  bench::Report("http_get_50MB_peak_memory", peak_mb, "MB", "body_size", mb, 3.0, true);
  // SIGKILL ends the child's endless accept loop, and waitpid reaps it.
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  return 0;
}
