#pragma once
// Byte layouts shared by the table and index writers. Header integers are
// little-endian; field data is big-endian with the sign bit flipped, so that
// all-zero bytes hold no value.

#include <cstdint>

namespace tools::paradox {

inline void PutU16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutU32(unsigned char* p, std::uint32_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, v >> 16);
}

// `bytes` bytes of two's complement `bits`, as field data.
inline void PutSigned(unsigned char* p, std::uint64_t bits, int bytes) {
  bits ^= std::uint64_t{1} << (bytes * 8 - 1);
  for (int i = bytes - 1; i >= 0; --i, bits >>= 8) p[i] = static_cast<unsigned char>(bits);
}

}  // namespace tools::paradox
