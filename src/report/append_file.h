// A file opened for appending, written through the file seam. After a failed write the
// bytes this object appended are cut back out while they are still the file's last bytes;
// when another run's bytes already follow them, their last byte becomes a line feed
// instead, so that the other run's record keeps a line of its own.
// Single-threaded; owns the descriptor.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowprobe {

class AppendFile {
 public:
  AppendFile(int fd, std::string name);
  ~AppendFile();  // closes a descriptor still open, reporting nothing
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Writes every byte. After a failure nothing more is written and status() keeps
  // "write NAME: description", with a note when a partial record had to stay in the file.
  Status write(std::string_view bytes);

  // Closes the descriptor once; a failure is kept as "close NAME: description" unless an
  // earlier failure is already kept.
  void close();

  const Status& status() const { return status_; }
  const std::string& name() const { return name_; }

 private:
  // Bytes of ours, [start, end), and the last of them.
  struct Stretch {
    off_t start;
    off_t end;
    char last;
  };

  bool takeLock();
  void noteOwnBytes(size_t count, char last);
  Status takeBackOwnBytes(Status failure);
  Status endPartialLine(const Stretch& stretch);

  int fd_;
  std::string name_;
  Status status_;
  // [ownStart_, ownEnd_): the latest stretch of bytes this object appended with no foreign
  // byte between them, read from the file offset after each write; valid while ownKnown_.
  bool ownKnown_ = false;
  off_t ownStart_ = 0;
  off_t ownEnd_ = 0;
  char ownLast_ = 0;  // the stretch's last byte
  // Earlier stretches of ours that another writer's bytes followed (a long record goes out
  // in several writes, and another run may append between them).
  std::vector<Stretch> earlier_;
};

}  // namespace rowprobe
