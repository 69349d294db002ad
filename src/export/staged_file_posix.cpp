#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "src/export/os_error.hpp"
#include "src/export/staged_file_os.hpp"

namespace quorvane::staged_os {
namespace {

// Where files cannot be locked (some network file systems), a temporary file untouched for this
// long belongs to no save that is still running.
constexpr auto kUnlockedStaleAge = std::chrono::hours(1);

kovra::Error os_error(int error_number) {
  return kovra::Error{os_error_text(error_number)};
}

// Removes the leftover `name` of the folder open as `dir_fd` when it is a regular file of ours
// with that one name that no staged file holds. The name is checked before it is opened (never a
// link, a device or a pipe), and the file opened is the one removed.
bool remove_if_stale(int dir_fd, const char* name) {
  struct stat named {};
  if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return false;
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closing drops the lock, after the name is gone.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
      opened.st_nlink != 1) {
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR) return false;  // a save is writing it
    const auto modified = std::chrono::system_clock::from_time_t(opened.st_mtim.tv_sec);
    if (std::chrono::system_clock::now() - modified < kUnlockedStaleAge) return false;
  }
  struct stat still {};
  if (::fstatat(dir_fd, name, &still, AT_SYMLINK_NOFOLLOW) != 0 || still.st_dev != opened.st_dev ||
      still.st_ino != opened.st_ino) {
    return false;
  }
  return ::unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace

kovra::Result<std::optional<Created>> create_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<Created>();
    return os_error(errno);
  }
  // A clean-up in another process may have taken the new file for a leftover before the lock
  // was ours; it unlinks only under the lock, so a file still linked now stays ours. Where the
  // file system has no locks the clean-up goes by age instead.
  struct stat st {};
  if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    ::close(fd);
    return std::optional<Created>();
  }
  const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return os_error(error);
  }
  return std::optional<Created>(Created{fd, lock_fd});
}

kovra::Status write_all(int fd, const std::byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

kovra::Status sync_file(int fd) {
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

kovra::Status close_file(int fd) {
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

void close_quietly(int fd) {
  ::close(fd);
}

void remove_quietly(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

kovra::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

void sync_folder_of(const std::filesystem::path& target) {
  // Makes the new name itself durable; a folder that cannot be synced costs only that.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

kovra::Result<std::size_t> remove_stale(const std::filesystem::path& folder,
                                        bool (*is_staged)(std::string_view name)) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return os_error(errno);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!is_staged(entry->d_name)) continue;
    removed += remove_if_stale(::dirfd(dir.get()), entry->d_name) ? 1 : 0;
  }
  return removed;
}

}  // namespace quorvane::staged_os
