#include "src/export/staged_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "src/clip_path.hpp"
#include "src/export/os_error.hpp"

namespace quorvane {
namespace {

constexpr int kMaxTempNames = 10'000;
constexpr std::string_view kTempInfix = ".quorvane-recorder-";
constexpr std::string_view kTempSuffix = ".tmp";
// Where files cannot be locked (some network file systems), a temporary file untouched for this
// long belongs to no save that is still running.
constexpr auto kUnlockedStaleAge = std::chrono::hours(1);

kovra::Error os_error(int error_number) {
  return kovra::Error{os_error_text(error_number)};
}

}  // namespace

kovra::Result<StagedFile> StagedFile::create(const std::filesystem::path& folder,
                                             std::string_view base_name) {
  // Counted from before the temporary file exists until the staged file is gone.
  const kovra::FileWriteScope in_progress;
  for (int n = 0; n < kMaxTempNames; ++n) {
    std::filesystem::path path = folder / (std::string(base_name) + std::string(kTempInfix) +
                                           std::to_string(n) + std::string(kTempSuffix));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) return os_error(errno);
      continue;
    }
    // A clean-up in another process may have taken the new file for a leftover before the lock
    // was ours; it unlinks only under the lock, so a file still linked now stays ours. Where the
    // file system has no locks the clean-up goes by age instead.
    struct stat st {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return os_error(error);
    }
    return StagedFile(fd, lock_fd, std::move(path));
  }
  return kovra::Error{"could not allocate a temporary replacement file"};
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(other.buffer_),
      used_(std::exchange(other.used_, 0)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

kovra::Status StagedFile::write(std::span<const std::byte> bytes) {
  if (fd_ < 0) return kovra::Error{"file is already closed"};
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) {
      if (auto st = flush(); !st) return st;
    }
    const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
  }
  return {};
}

kovra::Status StagedFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return {};
}

kovra::Status StagedFile::seal() {
  if (fd_ < 0) return {};
  if (auto st = flush(); !st) return st;
  if (::fsync(fd_) != 0) return os_error(errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

void StagedFile::sync_folder(const std::filesystem::path& target) const {
  // Makes the new name itself durable; a folder that cannot be synced costs only that.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

kovra::Status StagedFile::commit_replacing(const std::filesystem::path& target) {
  if (committed_) return kovra::Error{"file is already committed"};
  if (fd_ >= 0) {
    if (auto st = kovra::keep_access_of(target, fd_); !st) return st;
  }
  if (auto st = seal(); !st) return st;
  if (::rename(path_.c_str(), target.c_str()) != 0) return os_error(errno);
  committed_ = true;
  sync_folder(target);
  return {};
}

kovra::Result<PlaceResult> StagedFile::commit_if_free(const std::filesystem::path& target) {
  if (committed_) return kovra::Error{"file is already committed"};
  if (auto st = seal(); !st) return kovra::Error{st.error()};
  auto placed = rename_no_replace(path_, target);
  if (placed.ok() && placed.value() == PlaceResult::Placed) {
    committed_ = true;
    sync_folder(target);
  }
  return placed;
}

bool is_staged_file_name(std::string_view name) {
  if (name.size() <= kTempSuffix.size() || !name.ends_with(kTempSuffix)) return false;
  name.remove_suffix(kTempSuffix.size());
  const std::size_t infix = name.rfind(kTempInfix);
  if (infix == std::string_view::npos) return false;
  const std::string_view number = name.substr(infix + kTempInfix.size());
  const std::string_view base = name.substr(0, infix);
  if (number.empty() || number.size() > 4 || (number.size() > 1 && number.front() == '0')) {
    return false;
  }
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return has_wav_extension(std::filesystem::path(std::string(base)));
}

namespace {

// Removes the leftover `name` of the folder open as `dir_fd` when it is a regular file of ours
// that no staged file holds. The name is checked before it is opened (never a link, a device or
// a pipe), and the file opened is the one removed.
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
  if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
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

kovra::Result<std::size_t> remove_stale_staged_files(const std::filesystem::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return os_error(errno);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!is_staged_file_name(entry->d_name)) continue;
    removed += remove_if_stale(::dirfd(dir.get()), entry->d_name) ? 1 : 0;
  }
  return removed;
}

}  // namespace quorvane
