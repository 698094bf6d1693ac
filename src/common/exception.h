#pragma once
// The system's failures: a fixed GBK message text, raised as an exception. The
// decision data (an error code, a status) stays in the objects that raise.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An impossible calendar date or time of day.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A list index out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// The silent abort: a stop that was asked for, handled without showing anything.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};
