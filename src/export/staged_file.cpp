#include "src/export/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "src/export/os_error.hpp"

namespace quorvane {
namespace {

constexpr int kMaxTempNames = 10'000;

kovra::Error os_error(int error_number) {
  return kovra::Error{os_error_text(error_number)};
}

}  // namespace

kovra::Result<StagedFile> StagedFile::create(const std::filesystem::path& folder,
                                             std::string_view base_name) {
  // Counted from before the temporary file exists until the staged file is gone.
  const kovra::FileWriteScope in_progress;
  for (int n = 0; n < kMaxTempNames; ++n) {
    std::filesystem::path path =
        folder / (std::string(base_name) + ".quorvane-recorder-" + std::to_string(n) + ".tmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return StagedFile(fd, std::move(path));
    if (errno != EEXIST) return os_error(errno);
  }
  return kovra::Error{"could not allocate a temporary replacement file"};
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(other.buffer_),
      used_(std::exchange(other.used_, 0)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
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

}  // namespace quorvane
