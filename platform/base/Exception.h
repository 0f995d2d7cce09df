#pragma once
// The run-time's error classes. Every failure the program can meet is one of
// these; the class name is shown in the last-chance error box, so it is part
// of the product.

#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

// The silent error: handlers let it pass without showing anything.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAbort"; }
};

// The error report's text: the message, with a full stop appended when its
// last character sorts after ".".
std::string ErrorReportText(const std::string& message);

}  // namespace platform
