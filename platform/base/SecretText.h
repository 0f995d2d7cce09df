#pragma once
// A secret kept for as long as it may be needed again (a password for the next
// reconnection), never in the clear: the bytes are stored XOR-ed with a random
// pad of the same length, on pages locked in memory (never swapped) and left
// out of core dumps. Reveal gives the clear text for the moment it is used;
// the caller wipes it (WipeString) when done.

#include <cstddef>
#include <string>

namespace platform {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(const std::string& clear);
  ~SecretText();
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  bool Empty() const { return length_ == 0; }
  std::string Reveal() const;

 private:
  void Release() noexcept;
  unsigned char* pages_ = nullptr;  // pad, then the masked bytes
  size_t mapped_ = 0;
  size_t length_ = 0;
};

// Overwrites the stack below the caller's frame, where the frames of calls
// that have returned (a client library's login, say) may still hold a secret.
void WipeUsedStack() noexcept;

}  // namespace platform
