/*
 * Opens a file read-only as a FileSource that knows its size, refusing anything but a regular
 * file, and reads from it at explicit offsets with pread so the descriptor's position is never
 * used or moved.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/os_error.hpp"
#include "src/export/byte_stream.hpp"

namespace quorvane {

kovra::Result<FileSource> FileSource::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO or device before the type check below refuses
  // it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kovra::os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return kovra::os_error(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return kovra::Error{"not a regular file"};
  }
  return FileSource(fd, static_cast<std::uint64_t>(st.st_size));
}

void FileSource::close_descriptor(int fd) {
  ::close(fd);
}

kovra::Result<std::size_t> FileSource::read_some(std::uint64_t offset, std::byte* out,
                                                 std::size_t size) {
  while (true) {
    const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is retried; any other failure is returned, and zero bytes means end of
    // file.
    if (errno != EINTR) return kovra::os_error(errno);
  }
}

}  // namespace quorvane
