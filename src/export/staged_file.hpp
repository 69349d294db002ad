// A file written under a temporary name in its final folder and moved into place only once it is
// complete and on disk, so a crash, a full disk or a race never leaves a partial clip or a
// half-replaced one behind. Until it is committed, destroying it removes the temporary file; what
// a killed process left behind is removed by remove_stale_staged_files. While a staged file
// exists it holds an exclusive lock on its temporary file (Windows: keeps it open unshared),
// which tells a clean-up in another process that the file is still being written.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/file_write.hpp"
#include "platform/result.hpp"
#include "platform/writes_in_progress.hpp"
#include "src/export/byte_stream.hpp"

namespace quorvane {

using kovra::PlaceResult;
using kovra::rename_no_replace;

class StagedFile final : public ByteSink {
 public:
  // Creates "<base_name>.quorvane-recorder-<n>.tmp" in `folder` exclusively, for the first n in
  // 0 ... 9999 whose name is free (permission bits 0666 reduced by the umask).
  static kovra::Result<StagedFile> create(const std::filesystem::path& folder,
                                          std::string_view base_name);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() override;

  // Buffered through 8 KiB.
  kovra::Status write(std::span<const std::byte> bytes) override;

  // Moves the finished file onto `target`, replacing what is there in one step; the file takes
  // over the access of what it replaces (kovra::keep_access_of). When the move fails after the
  // target is gone, the file holds the only copy: it is kept as "<stem> (unsaved <n>)<ext>"
  // (the first free n) in its own folder, a name no clean-up removes, and the error says where.
  kovra::Status commit_replacing(const std::filesystem::path& target);
  // Moves the finished file onto `target` only when that name is free; NameTaken leaves the
  // staged file in place for another try.
  kovra::Result<PlaceResult> commit_if_free(const std::filesystem::path& target);

  const std::filesystem::path& temp_path() const { return path_; }

 private:
  StagedFile(int fd, int lock_fd, std::filesystem::path path)
      : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)) {}
  kovra::Status flush();
  // Moves the sealed file to its kept name, or leaves it under its temporary one when even that
  // move fails.
  void keep_aside(const std::filesystem::path& target);
  // Flushes, syncs and closes once; later calls repeat the first outcome's success.
  kovra::Status seal();

  int fd_ = -1;
  // Holds the lock from creation until the temporary name is gone (the data descriptor is
  // closed before the rename, to report a failed close).
  int lock_fd_ = -1;
  std::filesystem::path path_;
  std::array<std::byte, 8192> buffer_{};
  std::size_t used_ = 0;
  bool committed_ = false;
  // A program that is told to end waits (briefly) for staged files still being written.
  kovra::FileWriteScope in_progress_;
};

// Whether `name` is one a staged file is created under: "<name>.quorvane-recorder-<n>.tmp", with
// n in 0 ... 9999 written as StagedFile::create writes it, of a name with the ".wav" extension.
bool is_staged_file_name(std::string_view name);

// Removes the temporary files that saves which never finished (the process was killed, the
// machine went down) left in `folder`: regular files of this user whose name passes
// is_staged_file_name and that no staged file holds. Links (never followed), folders, other
// users' files and other names are left alone. On Windows, where the lock ends a moment before the
// move into place, a file written to in the last minute is left alone as well. Returns how many
// were removed.
kovra::Result<std::size_t> remove_stale_staged_files(const std::filesystem::path& folder);

}  // namespace quorvane
