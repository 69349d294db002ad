/*
 * Builds a file under a numbered temporary name in its target's folder and moves it onto its name
 * only once it is complete and synced. create takes the first free number, and the system layer
 * opens and locks that name. append fills an 8 KiB buffer that flush writes out, and seal flushes,
 * syncs and closes once. replace or place_if_free then moves the file and marks it placed, so the
 * destructor leaves it alone. If a replace fails after the target has vanished, the file is
 * renamed to a kept name instead. temp_name_prefix recognises the names create makes.
 */
#include "platform/files/file_write.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files/file_write_os.hpp"
#include "platform/files/os_error.hpp"
#include "platform/files/path_text.hpp"

namespace kovra {
namespace {

namespace os = file_write_os;

constexpr std::string_view kTempSuffix = ".tmp";

// Calls `try_name(n)` for n = first, first + 1, ... below kNumberedNameLimit until it returns a
// result that is not none: that result, or none when every number was tried.
template <typename T, typename TryName>
std::optional<T> first_free_number(int first, TryName try_name) {
  for (int n = first; n < kNumberedNameLimit; ++n) {
    if (std::optional<T> done = try_name(n)) return done;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& folder,
                                        std::string_view prefix) {
  // Counted from before the temporary file exists until the pending file is gone.
  const FileWriteScope in_progress;
  auto created = first_free_number<Result<PendingFile>>(0, [&](int n) {
    std::filesystem::path path =
        folder / path_from_utf8(std::string(prefix) + std::to_string(n) + std::string(kTempSuffix));
    auto file = os::create_locked(path);
    // A system failure ends the search with that error. An empty inner value, meaning the name is
    // taken, tries the next number, and a created file ends the search.
    if (!file) return std::optional<Result<PendingFile>>(Error{file.error()});
    if (!file->has_value()) return std::optional<Result<PendingFile>>();
    return std::optional<Result<PendingFile>>(
        PendingFile((*file)->fd, (*file)->lock_fd, std::move(path)));
  });
  if (!created) return Error{"could not allocate a temporary replacement file"};
  return std::move(*created);
}

Result<PendingFile> PendingFile::write(const std::filesystem::path& folder,
                                       std::span<const std::uint8_t> bytes) {
  auto pending = create(folder, ".kovra-" + std::to_string(os::process_id()) + "-");
  if (!pending) return pending;
  // The last bytes may still sit in the buffer; seal writes and syncs them before any move.
  if (auto st = pending->append(std::as_bytes(bytes)); !st) return Error{st.error()};
  return pending;
}

// The source gives up both descriptors and counts as placed, so its destructor neither closes nor
// removes anything.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(other.buffer_),
      used_(std::exchange(other.used_, 0)),
      sealed_(other.sealed_),
      placed_(std::exchange(other.placed_, true)) {}

// A separate lock descriptor is closed last, so the temporary name is removed while the lock is
// still held.
PendingFile::~PendingFile() {
  if (fd_ >= 0) os::close_file(fd_);
  if (!placed_) os::remove_quietly(path_);
  if (lock_fd_ >= 0) os::close_file(lock_fd_);
}

Status PendingFile::append(std::span<const std::byte> bytes) {
  if (fd_ < 0) return Error{"file is already closed"};
  while (!bytes.empty()) {
    // A full buffer is written out before more is copied. For example, appending 20000 bytes to an
    // empty file writes 8192 bytes twice and leaves 3616 buffered.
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

Status PendingFile::flush() {
  std::span<const std::byte> rest(buffer_.data(), used_);
  while (!rest.empty()) {
    auto written = os::write_some(fd_, rest.data(), rest.size());
    if (!written) return Error{written.error()};
    rest = rest.subspan(*written);
  }
  used_ = 0;
  return {};
}

Status PendingFile::seal() {
  if (fd_ < 0) return sealed_;
  sealed_ = flush();
  // fd_ is cleared before sync and close, so a failed sync or close still counts as sealed and the
  // destructor never closes the descriptor a second time.
  const int fd = std::exchange(fd_, -1);
  const int synced = sealed_ ? os::sync_file(fd) : 0;
  const int closed = os::close_file(fd);
  if (sealed_ && (synced != 0 || closed != 0)) sealed_ = os_error(synced != 0 ? synced : closed);
  return sealed_;
}

Status PendingFile::replace(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  // Access is copied only while the data descriptor is open, that is, before the first seal.
  if (fd_ >= 0) {
    if (auto st = keep_access_of(target, fd_); !st) return st;
  }
  if (auto st = seal(); !st) return st;
  if (auto st = os::replace_file(path_, target); !st) {
    // A replacement that failed half-way may have taken the target away already: then the
    // pending file holds the only copy and must stay.
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as the target. A
    // target that cannot be examined at all counts as gone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
      // The file is marked placed before keep_aside, so the destructor never deletes the only
      // copy, even when keep_aside leaves it under its temporary name.
      placed_ = true;
      keep_aside(target);
      return Error{st.error() + "; the new content is kept in " + path_to_utf8(path_)};
    }
    return st;
  }
  placed_ = true;
  os::sync_folder_of(target);
  return {};
}

void PendingFile::keep_aside(const std::filesystem::path& target) {
  const std::filesystem::path folder = path_.parent_path();
  // For the target report.csv, the names tried are "report (unsaved 1).csv", "report (unsaved
  // 2).csv" and so on; a failed rename stops the search.
  static_cast<void>(first_free_number<bool>(1, [&](int n) {
    std::filesystem::path name = target.stem();
    name += " (unsaved " + std::to_string(n) + ")";
    name += target.extension();
    std::filesystem::path kept = folder / name;
    auto placed = rename_no_replace(path_, kept);
    if (!placed) return std::optional<bool>(false);  // it stays where it is, still on disk
    if (*placed == PlaceResult::NameTaken) return std::optional<bool>();
    // path_ follows the file, so the error from replace names where the file now lies.
    path_ = std::move(kept);
    os::sync_folder_of(path_);
    return std::optional<bool>(true);
  }));
}

Result<PlaceResult> PendingFile::place_if_free(const std::filesystem::path& target) {
  if (placed_) return Error{"file is already placed"};
  if (auto st = seal(); !st) return Error{st.error()};
  auto placed = rename_no_replace(path_, target);
  // NameTaken and errors leave placed_ unset: the sealed file stays pending for another name, and
  // is otherwise removed on destruction.
  if (placed && *placed == PlaceResult::Placed) {
    placed_ = true;
    os::sync_folder_of(target);
  }
  return placed;
}

std::optional<std::string_view> temp_name_prefix(std::string_view name) {
  if (!name.ends_with(kTempSuffix)) return std::nullopt;
  name.remove_suffix(kTempSuffix.size());
  // For example, ".kovra-42-7.tmp" gives ".kovra-42-", while "x-07.tmp", "x-10000.tmp" and
  // "x-.tmp" give none.
  const std::size_t last_other = name.find_last_not_of("0123456789");
  const std::size_t start = last_other == std::string_view::npos ? 0 : last_other + 1;
  const std::string_view digits = name.substr(start);
  // The number as create writes it: below the limit, without a leading zero.
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || number >= kNumberedNameLimit ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  return name.substr(0, start);
}

Status write_file_replacing(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes) {
  auto pending = PendingFile::write(folder_of(target), bytes);
  if (!pending) return Error{pending.error()};
  return pending->replace(target);
}

}  // namespace kovra
