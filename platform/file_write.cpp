/*
 * Finds a name's folder, moves pending files and offers a one-call write that stages the bytes
 * beside the target and then replaces it.
 */
#include "platform/file_write.hpp"

#include <utility>

namespace kovra {

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// The moved-from file counts as placed, so its destructor deletes nothing.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), placed_(std::exchange(other.placed_, true)) {}

Status write_file_replacing(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes) {
  auto pending = PendingFile::write(folder_of(target), bytes, &target);
  if (!pending) return Error{pending.error()};
  return pending->replace(target);
}

}  // namespace kovra
