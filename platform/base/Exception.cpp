#include "platform/base/Exception.h"

namespace platform {

std::string ErrorReportText(const std::string& message) {
  // Compared as unsigned bytes: the message is single-byte text.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace platform
