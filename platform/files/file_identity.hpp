// Which file or folder a path leads to, whatever links it went through: two paths name the same
// object exactly when their identities are equal. Folder scans use it to read a folder reached
// again through a link only once.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kovra {

struct FileIdentity {
  std::uint64_t volume = 0;  // device (POSIX) or volume serial number (Windows)
  std::uint64_t file = 0;    // inode or file index on that volume

  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Follows links; nothing when the path cannot be reached.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace kovra
