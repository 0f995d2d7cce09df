#pragma once
// Database and transaction parameter blocks, built by the client library's own
// builder (IXpbBuilder), never by pasting bytes or strings together.

#include <string>

namespace Firebird {
class IXpbBuilder;
}

namespace platform::data::firebird {

class ParameterBlock {
 public:
  enum Kind { Database, Transaction };
  explicit ParameterBlock(Kind kind);
  ~ParameterBlock();
  ParameterBlock(const ParameterBlock&) = delete;
  ParameterBlock& operator=(const ParameterBlock&) = delete;

  void Tag(unsigned char tag);
  void Int(unsigned char tag, int value);
  void String(unsigned char tag, const std::string& value);

  const char* Buffer() const;
  short Length() const;

 private:
  Firebird::IXpbBuilder* builder_;
};

}  // namespace platform::data::firebird
