// A file opened for appending, written through the file seam. A failed write takes back
// the bytes this object appended, but only while they are still the file's last bytes, so
// that no partial line is left for the next record while a concurrent run's data survives.
// Single-threaded; owns the descriptor.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace rowprobe {

class AppendFile {
 public:
  AppendFile(int fd, std::string name);
  ~AppendFile();  // closes a descriptor still open, reporting nothing
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Writes every byte. Returns false on failure, after which nothing more is written and
  // failure() holds "write NAME: description".
  bool write(std::string_view bytes);

  // Closes the descriptor once; a failure is kept as "close NAME: description" unless an
  // earlier failure is already kept.
  void close();

  const std::optional<std::string>& failure() const { return failure_; }
  const std::string& name() const { return name_; }

 private:
  void takeBackOwnBytes();

  int fd_;
  std::string name_;
  std::optional<std::string> failure_;
  // [stretchStart_, stretchStart_ + stretchLength_) are bytes this object appended with no
  // foreign byte between them, as far as the file's size shows; valid while stretchKnown_.
  bool stretchKnown_ = false;
  off_t stretchStart_ = 0;
  off_t stretchLength_ = 0;
};

}  // namespace rowprobe
