#include "platform/files/file_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/files/file_write_os.hpp"
#include "platform/files/os_error.hpp"

namespace kovra {
namespace {

// Where files cannot be locked (some network file systems), a temporary file untouched for this
// long belongs to no write that is still running.
constexpr auto kUnlockedStaleAge = std::chrono::hours(1);

bool no_replace_unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// Removes the leftover `name` of the folder open as `dir_fd` when it is a regular file of ours
// with that one name that no pending file holds. The name is checked before it is opened (never a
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
    if (errno == EWOULDBLOCK || errno == EINTR) return false;  // a write still holds it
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

Status keep_access_of(const std::filesystem::path& original, int fd) {
  struct stat want {};
  if (::stat(original.c_str(), &want) != 0) {
    if (errno == ENOENT) return {};
    return os_error(errno);
  }
  struct stat have {};
  if (::fstat(fd, &have) != 0) return os_error(errno);
  if (have.st_uid != want.st_uid || have.st_gid != want.st_gid) {
    // Only a privileged process may give a file away; a member of the original's group may
    // still hand it that group. Either refusal is expected and not an error.
    if (::fchown(fd, want.st_uid, want.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), want.st_gid) != 0) {
      // Refused both ways: the mode below drops what the replacement's group cannot honour.
    }
    if (::fstat(fd, &have) != 0) return os_error(errno);
  }
  mode_t mode = want.st_mode & 07777;
  if (have.st_uid != want.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (have.st_gid != want.st_gid) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
  if (::fchmod(fd, mode) != 0) {
    const int code = errno;
    // File systems without permission bits refuse; what they report is then already right.
    if (::fstat(fd, &have) != 0 || (have.st_mode & 07777) != mode) return os_error(code);
  }
  return {};
}

Result<PlaceResult> rename_no_replace(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return PlaceResult::Placed;
  }
  if (errno == EEXIST) return PlaceResult::NameTaken;
  if (!no_replace_unsupported(errno)) return os_error(errno);

  // File systems without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return PlaceResult::Placed;
  }
  if (errno == EEXIST) return PlaceResult::NameTaken;
  if (errno != EPERM && !no_replace_unsupported(errno)) return os_error(errno);

  // No hard links either (FAT and friends): reserve the name exclusively, then replace only
  // that reservation.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return PlaceResult::NameTaken;
    return os_error(errno);
  }
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return os_error(code);
  }
  return PlaceResult::Placed;
}

Result<std::size_t> remove_stale_temp_files(const std::filesystem::path& folder,
                                            bool (*is_temp)(std::string_view name)) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return os_error(errno);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!is_temp(entry->d_name)) continue;
    removed += remove_if_stale(::dirfd(dir.get()), entry->d_name) ? 1 : 0;
  }
  return removed;
}

namespace file_write_os {

Result<std::optional<Created>> create_locked(const std::filesystem::path& path) {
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

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

Result<std::size_t> write_some(int fd, const std::byte* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::write(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

int sync_file(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
  return ::close(fd) == 0 ? 0 : errno;
}

void remove_quietly(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

// Makes the new name itself durable; a folder that cannot be synced costs only that.
void sync_folder_of(const std::filesystem::path& target) {
  const int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace file_write_os
}  // namespace kovra
