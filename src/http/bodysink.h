#pragma once
// Where a response body goes as it is received and decoded: a string in memory
// for the program, or a stream that the bytes leave by (qvx get).
#include <cstddef>
#include <cstdint>
#include <string>

class TBodySink {
 public:
  virtual ~TBodySink() = default;
  // A response's body begins. `result` is false for an answer whose body is not
  // the request's result (a redirect that is followed, an HTTP error);
  // `expected` is the decoded size when it is known in advance, else -1.
  virtual void Begin(bool result, int64_t expected) = 0;
  // The next decoded bytes; the transaction has checked them against its limit.
  virtual void Write(const char* data, size_t size) = 0;
  // A failed attempt is to be made again: true when the sink can start over
  // (nothing has left the process), after forgetting what it was given.
  virtual bool Restart() = 0;
};

// The body in a string, its buffer never past `limit`: as large as the announced
// size; without one, a first megabyte, and when that is outgrown the limit at
// once (address space: memory is used as the bytes arrive). So it moves at most
// once, while small, and a body at the limit costs the limit.
class TStringBody : public TBodySink {
 public:
  TStringBody(std::string& body, size_t limit) : body_(body), limit_(limit) {}
  void Begin(bool result, int64_t expected) override;
  void Write(const char* data, size_t size) override;
  bool Restart() override;

 private:
  std::string& body_;
  size_t limit_;
};
