#pragma once
// A THttpGet that counts the connects its attempts make, through the virtual slot
// the transaction calls.
#include "http/transaction.h"

namespace httptest {

class CountingGet : public THttpGet {
 public:
  int connects = 0;
  void Connect(const std::string& host, uint16_t port) override {
    ++connects;
    THttpGet::Connect(host, port);
  }
};

}  // namespace httptest
