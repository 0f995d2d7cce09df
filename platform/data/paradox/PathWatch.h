#pragma once
// Tells cheaply whether the file at a table's path may no longer be the one
// open: asking the path itself (a stat per write) costs more than the write.
// On a local file system the kernel reports (inotify) every entry created,
// moved or deleted in the table's directory and a move or delete of the file
// itself; while none came, the path still names the open file. Where the
// kernel can't see every change (a network share, or no inotify left), the
// answer is "maybe", so the caller asks the path. Either is looked at once a
// millisecond at most: a write goes out at most that long after the last look,
// as the rows of one batched flush go out after its one look.

#include <chrono>
#include <string>

namespace platform::data::paradox {

class PathWatch {
 public:
  PathWatch(const std::string& dir, const std::string& path, int fd);
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // False when nothing that could replace the file happened since the watch
  // began, or when the last look was less than a millisecond ago; once a
  // change was seen, true at every look.
  bool MayHaveMoved();

 private:
  int inotify_ = -1;
  std::chrono::steady_clock::time_point looked_{};
};

}  // namespace platform::data::paradox
