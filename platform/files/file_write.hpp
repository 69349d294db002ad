// Writing files so that a failure never destroys what was there: the bytes go to a temporary
// file in the target's own folder, are synced to disk, and only then is the file moved onto
// its name in one step. A crash, a full disk or a second writer leaves either the old file or
// the new one, never a torn mix. The exports, the presets and the state files all write this way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/files/writes_in_progress.hpp"
#include "platform/result.hpp"

namespace kovra {

// Gives the open file `fd`, which is about to replace `original`, the original's permission
// bits and, as far as this process may set them, its owner and group, so that a rewrite never
// widens (or narrows) who may use the file. Bits that would grant a group or set-id the
// replacement cannot honour are dropped. A missing original leaves the file as created.
Status keep_access_of(const std::filesystem::path& original, int fd);

// Outcome of a move that must not replace anything.
enum class PlaceResult : std::uint8_t { Placed, NameTaken };

// Moves `from` to `to` unless `to` exists (even as a dangling link); never replaces a file.
Result<PlaceResult> rename_no_replace(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// How many numbered names a free one is looked for among: temporary names count from 0 and
// names for a kept copy from 1, below this. Four digits at the most, which is also what the
// leftover clean-up recognises, so every name a write makes is one it knows.
inline constexpr int kNumberedNameLimit = 10'000;

// A file being written under the temporary name "<prefix><n>.tmp" in its final folder, then
// moved into place once it is complete and on disk. Destroying one that was not placed removes
// the temporary file; what a killed process left behind goes with remove_stale_temp_files. While
// it exists it holds an exclusive lock on its temporary file (Windows: keeps it open unshared),
// which tells a clean-up in another process that the file is still being written, and it counts
// as a write in progress (FileWriteScope) for a program that is told to end.
class PendingFile {
 public:
  // Creates "<prefix><n>.tmp" in `folder` exclusively, for the first n whose name is free
  // (permission bits 0666 reduced by the umask).
  static Result<PendingFile> create(const std::filesystem::path& folder, std::string_view prefix);
  // Creates a file under a hidden name of this process in `folder` and writes `bytes` to it;
  // they reach the disk when the file is moved into place.
  static Result<PendingFile> write(const std::filesystem::path& folder,
                                   std::span<const std::uint8_t> bytes);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Buffered through 8 KiB.
  Status append(std::span<const std::byte> bytes);

  // Moves the finished file onto `target`, replacing what is there in one step; the file takes
  // over the access of what it replaces (keep_access_of). When the move fails after the target
  // is gone, the file holds the only copy: it is kept as "<stem> (unsaved <n>)<ext>" (the first
  // free n) in its own folder, a name no clean-up removes, and the error says where.
  Status replace(const std::filesystem::path& target);
  // Moves the finished file onto `target` only when that name is free; NameTaken leaves the
  // file pending for another name.
  Result<PlaceResult> place_if_free(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }

 private:
  PendingFile(int fd, int lock_fd, std::filesystem::path path)
      : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)) {}
  Status flush();
  // Flushes, syncs and closes once; later calls repeat the first outcome.
  Status seal();
  // Moves the sealed file to its kept name, or leaves it under its temporary one when even that
  // move fails.
  void keep_aside(const std::filesystem::path& target);

  int fd_ = -1;
  // Holds the lock from creation until the temporary name is gone (the data descriptor is
  // closed before the rename, to report a failed close); -1 where fd_ is the lock.
  int lock_fd_ = -1;
  std::filesystem::path path_;
  std::array<std::byte, 8192> buffer_{};
  std::size_t used_ = 0;
  Status sealed_;
  bool placed_ = false;
  FileWriteScope in_progress_;
};

// The prefix of `name` when it is "<prefix><n>.tmp" with n written as PendingFile::create writes
// it; none for any other name.
std::optional<std::string_view> temp_name_prefix(std::string_view name);

// Removes the temporary files that writes which never finished (the process was killed, the
// machine went down) left in `folder`: regular files of this user, with one name, in that very
// folder, whose name passes `is_temp` and that no pending file holds. Links (never followed),
// folders, other users' files and other names are left alone. On Windows, where the hold ends a
// moment before the move into place, a file written to in the last minute is left alone as well.
// Returns how many were removed.
Result<std::size_t> remove_stale_temp_files(const std::filesystem::path& folder,
                                            bool (*is_temp)(std::string_view name));

// The folder a file name lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& target);

// PendingFile::write into the target's folder, then replace.
Status write_file_replacing(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes);

}  // namespace kovra
