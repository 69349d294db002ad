#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_write.hpp"

namespace kovra {
namespace {

constexpr int kMaxTempNames = 1000;

Error os_error(int code) {
  return Error{std::error_code(code, std::generic_category()).message()};
}

bool no_replace_unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the new name itself durable; a folder that cannot be synced costs only that.
void sync_folder(const std::filesystem::path& target) {
  const int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

Result<PendingFile> PendingFile::write(const std::filesystem::path& folder,
                                       std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path* replaces) {
  const std::string prefix = ".kovra-" + std::to_string(::getpid()) + "-";
  for (int n = 0; n < kMaxTempNames; ++n) {
    std::filesystem::path path = folder / (prefix + std::to_string(n) + ".tmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_error(errno);
    }
    PendingFile file(std::move(path));
    Status written = replaces != nullptr ? keep_access_of(*replaces, fd) : Status{};
    if (written) written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = os_error(errno);
    if (::close(fd) != 0 && written) written = os_error(errno);
    if (!written) return Error{written.error()};
    return file;
  }
  return Error{"no free temporary file name"};
}

PendingFile::~PendingFile() {
  if (!placed_) ::unlink(path_.c_str());
}

Status PendingFile::replace(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  if (::rename(path_.c_str(), target.c_str()) != 0) return os_error(errno);
  placed_ = true;
  sync_folder(target);
  return {};
}

Result<PlaceResult> PendingFile::place_if_free(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  auto placed = rename_no_replace(path_, target);
  if (placed && *placed == PlaceResult::Placed) {
    placed_ = true;
    sync_folder(target);
  }
  return placed;
}

}  // namespace kovra
