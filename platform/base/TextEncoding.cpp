#include "platform/base/TextEncoding.h"

#include <iconv.h>

#include "platform/base/Exception.h"

namespace platform {

std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to) {
  if (from == to) return text;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw Exception("Unknown character set conversion: " + from + " to " + to);
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    throw Exception("Text can't be converted from " + from + " to " + to);
  }
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace platform
