// Writing files so that a failure never destroys what was there: the bytes go to a temporary
// file in the target's own folder, are synced to disk, and only then is the file moved onto
// its name in one step. A crash, a full disk or a second writer leaves either the old file or
// the new one, never a torn mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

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

// A finished file under a temporary name, waiting to be moved into place. Destroying one that
// was not placed removes the temporary file.
class PendingFile {
 public:
  // Writes and syncs the bytes to a new hidden file in `folder`: permission bits 0666 reduced
  // by the umask, as for any new file, or those of `replaces` (see keep_access_of) when given.
  static Result<PendingFile> write(const std::filesystem::path& folder,
                                   std::span<const std::uint8_t> bytes,
                                   const std::filesystem::path* replaces = nullptr);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Moves the file onto `target`, replacing what is there.
  Status replace(const std::filesystem::path& target);
  // Moves the file onto `target` only when that name is free; NameTaken keeps the file pending
  // for another name.
  Result<PlaceResult> place_if_free(const std::filesystem::path& target);

 private:
  explicit PendingFile(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  bool placed_ = false;
};

// The folder a file name lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& target);

// PendingFile::write into the target's folder with the target's access, then replace.
Status write_file_replacing(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes);

}  // namespace kovra
