#include "platform/files/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kovra {
namespace {

Error system_error(int code) {
  return Error{std::strerror(code)};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path,
                                                  std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; the open
  // itself is all that may block, since only regular files are read below.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  // A FIFO, socket or device could hand out endless or blocking data; a preset or state file
  // is always a plain file.
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{kNotARegularFile};
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return system_error(EFBIG);
  return read_capped(max_bytes, [&](std::uint8_t* buffer, std::size_t want) -> Result<std::size_t> {
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, want);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return system_error(errno);
    }
  });
}

}  // namespace kovra
