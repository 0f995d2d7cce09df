/*
 * Stores a string as a random pad followed by the text XOR-ed with it, in one private mapping that
 * the object owns. With n bytes of text, bytes 0 to n-1 are the pad and n to 2n-1 the masked text,
 * so Reveal needs only pages_ and length_. Release gives the mapping back for both the destructor
 * and move assignment. A null pages_ means that the object owns nothing, as for an empty text or
 * after a move.
 */
#include "platform/base/SecretText.h"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

namespace platform {

SecretText::SecretText(const std::string& clear) : length_(clear.size()) {
  if (length_ == 0) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 3000 characters need 6000 bytes and map 8192.
  mapped_ = (2 * length_ + page - 1) / page * page;
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  pages_ = static_cast<unsigned char*>(p);
  // Both are best effort: a locked-memory limit of zero still leaves the text masked.
  ::mlock(pages_, mapped_);
  ::madvise(pages_, mapped_, MADV_DONTDUMP);
  size_t filled = 0;
  // One call may deliver fewer bytes than asked, so the loop requests the rest. A pad byte still
  // zero would store its clear byte unchanged.
  while (filled < length_) {
    const ssize_t n = ::getrandom(pages_ + filled, length_ - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < length_; ++i)
    pages_[length_ + i] = static_cast<unsigned char>(clear[i]) ^ pages_[i];
}

std::string SecretText::Reveal() const {
  std::string clear(length_, '\0');
  for (size_t i = 0; i < length_; ++i)
    clear[i] = static_cast<char>(pages_[length_ + i] ^ pages_[i]);
  return clear;
}

void SecretText::Release() noexcept {
  if (pages_ == nullptr) return;
  ::explicit_bzero(pages_, mapped_);
  ::munlock(pages_, mapped_);
  ::munmap(pages_, mapped_);
  pages_ = nullptr;
  mapped_ = length_ = 0;
}

SecretText::~SecretText() { Release(); }

__attribute__((noinline)) void WipeUsedStack() noexcept {
  // Far deeper than any login goes, far less than the smallest thread stack in use.
  unsigned char frames[128 * 1024];
  ::explicit_bzero(frames, sizeof frames);
  // Makes the array count as used, so that its wiping is kept.
  asm volatile("" : : "r"(frames) : "memory");
}

SecretText::SecretText(SecretText&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      length_(std::exchange(other.length_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // The old mapping must go before pages_ is replaced, or it could no longer be wiped or
    // unmapped.
    Release();
    pages_ = std::exchange(other.pages_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

}  // namespace platform
