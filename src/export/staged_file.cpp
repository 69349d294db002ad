#include "src/export/staged_file.hpp"

#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files/path_text.hpp"
#include "src/clip_path.hpp"
#include "src/export/staged_file_os.hpp"

namespace quorvane {
namespace {

constexpr int kMaxTempNames = 10'000;
constexpr int kMaxKeptNames = 9999;
constexpr std::string_view kTempInfix = ".quorvane-recorder-";
constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace

kovra::Result<StagedFile> StagedFile::create(const std::filesystem::path& folder,
                                             std::string_view base_name) {
  // Counted from before the temporary file exists until the staged file is gone.
  const kovra::FileWriteScope in_progress;
  for (int n = 0; n < kMaxTempNames; ++n) {
    std::filesystem::path path =
        folder / kovra::path_from_utf8(std::string(base_name) + std::string(kTempInfix) +
                                       std::to_string(n) + std::string(kTempSuffix));
    auto created = staged_os::create_locked(path);
    if (!created) return kovra::Error{created.error()};
    if (!created->has_value()) continue;
    return StagedFile((*created)->fd, (*created)->lock_fd, std::move(path));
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
  if (fd_ >= 0) staged_os::close_quietly(fd_);
  if (!committed_) staged_os::remove_quietly(path_);
  if (lock_fd_ >= 0) staged_os::close_quietly(lock_fd_);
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
  if (auto st = staged_os::write_all(fd_, buffer_.data(), used_); !st) return st;
  used_ = 0;
  return {};
}

kovra::Status StagedFile::seal() {
  if (fd_ < 0) return {};
  if (auto st = flush(); !st) return st;
  if (auto st = staged_os::sync_file(fd_); !st) return st;
  return staged_os::close_file(std::exchange(fd_, -1));
}

kovra::Status StagedFile::commit_replacing(const std::filesystem::path& target) {
  if (committed_) return kovra::Error{"file is already committed"};
  if (fd_ >= 0) {
    if (auto st = kovra::keep_access_of(target, fd_); !st) return st;
  }
  if (auto st = seal(); !st) return st;
  if (auto st = staged_os::replace_file(path_, target); !st) {
    // A replacement that failed half-way may have taken the target away already: then the
    // staged file holds the only copy and must stay.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
      committed_ = true;
      keep_aside(target);
      return kovra::Error{st.error() + "; the new content is kept in " +
                          kovra::path_to_utf8(path_)};
    }
    return st;
  }
  committed_ = true;
  staged_os::sync_folder_of(target);
  return {};
}

void StagedFile::keep_aside(const std::filesystem::path& target) {
  const std::filesystem::path folder = path_.parent_path();
  for (int n = 1; n <= kMaxKeptNames; ++n) {
    std::filesystem::path name = target.stem();
    name += " (unsaved " + std::to_string(n) + ")";
    name += target.extension();
    std::filesystem::path kept = folder / name;
    auto placed = rename_no_replace(path_, kept);
    if (!placed) return;  // it stays where it is, which is still on disk
    if (placed.value() == PlaceResult::Placed) {
      path_ = std::move(kept);
      staged_os::sync_folder_of(path_);
      return;
    }
  }
}

kovra::Result<PlaceResult> StagedFile::commit_if_free(const std::filesystem::path& target) {
  if (committed_) return kovra::Error{"file is already committed"};
  if (auto st = seal(); !st) return kovra::Error{st.error()};
  auto placed = rename_no_replace(path_, target);
  if (placed.ok() && placed.value() == PlaceResult::Placed) {
    committed_ = true;
    staged_os::sync_folder_of(target);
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
  return has_wav_extension(kovra::path_from_utf8(base));
}

kovra::Result<std::size_t> remove_stale_staged_files(const std::filesystem::path& folder) {
  return staged_os::remove_stale(folder, &is_staged_file_name);
}

}  // namespace quorvane
