// Permission bits and ownership of a file, for tests of code that replaces files and must hand
// the replacement the same access.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

namespace quorvane::testing {

struct FileAccess {
  unsigned mode = 0;  // permission bits, set-id and sticky bits included
  unsigned uid = 0;
  unsigned gid = 0;
  bool operator==(const FileAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileAccess& access) {
  return out << "mode " << std::oct << access.mode << std::dec << ", owner " << access.uid << ":"
             << access.gid;
}

inline FileAccess access_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// Gives the file the permission bits `mode` and, when the tests run as root, to the user and
// group nobody (65534), so that keeping the owner shows as well; returns the access it has then.
inline FileAccess set_access(const std::filesystem::path& path, unsigned mode) {
  if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0) return {};
  if (::chmod(path.c_str(), mode) != 0) return {};
  return access_of(path);
}

}  // namespace quorvane::testing
