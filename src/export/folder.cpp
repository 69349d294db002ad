#include "src/export/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "src/clip_naming.hpp"
#include "src/clip_path.hpp"
#include "src/export/os_error.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutside = "clip is outside the managed export directory";
constexpr std::string_view kNameExists = "a clip with that name already exists";
constexpr int kMaxExportSuffix = 9999;

kovra::Error fail(std::string_view message) {
  return kovra::Error{std::string(message)};
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

kovra::Status create_folder_tree(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return kovra::Error{ec.message()};
  return {};
}

// Creates `folder` private to this user and accepts it only when it is a real directory (not a
// link) that this user owns: in the shared temporary folder anyone could have made it first.
// An existing one of ours that lets others in (an older version, a wide umask at mkdir, a
// chmod) is closed to 0700 again, since it holds the user's recordings.
kovra::Status claim_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return kovra::Error{folder.string() + ": " + os_error_text(errno)};
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return kovra::Error{folder.string() + " is not a directory owned by this user"};
    }
    return kovra::Error{folder.string() + ": " + os_error_text(errno)};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return kovra::Error{folder.string() + ": " + os_error_text(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return kovra::Error{folder.string() + " is not a directory owned by this user"};
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    return kovra::Error{folder.string() + ": " + os_error_text(errno)};
  }
  return {};
}

// Writes the clip to a staged file in the folder; the caller then gives it its name.
kovra::Result<StagedFile> stage_clip(const fs::path& folder, std::string_view base_name,
                                     const ClipBuffer& clip) {
  auto staged = StagedFile::create(folder, base_name);
  if (!staged) return kovra::Error{staged.error()};
  if (auto st = write_float_wav(*staged, clip); !st) return kovra::Error{st.error()};
  return std::move(staged).value();
}

bool path_exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

kovra::Result<fs::path> export_folder() {
  if (auto configured = environment("QUORVANE_RECORDER_EXPORT_DIR")) {
    const fs::path folder(*configured);
    if (auto st = create_folder_tree(folder); !st) return kovra::Error{st.error()};
    return folder;
  }
  const fs::path temp(environment("TMPDIR").value_or("/tmp"));
  if (auto st = create_folder_tree(temp); !st) return kovra::Error{st.error()};
  const fs::path shared = temp / "quorvane-recorder";
  auto first = claim_private_folder(shared);
  if (first) return shared;
  const fs::path per_user = temp / ("quorvane-recorder-" + std::to_string(::geteuid()));
  if (claim_private_folder(per_user)) return per_user;
  return kovra::Error{"no safe export folder: " + first.error() + ", and " + per_user.string() +
                      " is not usable either"};
}

kovra::Result<fs::path> write_unique_export(const fs::path& folder, const ClipBuffer& clip,
                                            std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  const auto ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const std::string stem = "quorvane-recorder_" + std::to_string(ms);

  auto staged = stage_clip(folder, stem + ".wav", clip);
  if (!staged) return kovra::Error{staged.error()};
  for (int i = 0; i <= kMaxExportSuffix; ++i) {
    const fs::path target =
        folder / (i == 0 ? stem + ".wav" : stem + "-" + std::to_string(i) + ".wav");
    auto placed = staged->commit_if_free(target);
    if (!placed) return kovra::Error{placed.error()};
    if (placed.value() == PlaceResult::Placed) return target;
  }
  return fail("could not allocate a unique export filename");
}

kovra::Result<fs::path> save_clip_as(const fs::path& folder, const ClipBuffer& clip,
                                     std::string_view title) {
  auto cleaned = validate_clip_title(title);
  if (!cleaned) return kovra::Error{cleaned.error()};
  const std::string name = cleaned.value() + ".wav";
  const fs::path target = folder / name;
  // Early answer for the common case; the no-replace move below is what guarantees it.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return fail(kNameExists);

  auto staged = stage_clip(folder, name, clip);
  if (!staged) return kovra::Error{staged.error()};
  auto placed = staged->commit_if_free(target);
  if (!placed) return kovra::Error{placed.error()};
  if (placed.value() == PlaceResult::NameTaken) return fail(kNameExists);
  return target;
}

kovra::Result<std::vector<ScanEntry>> scan_export_folder(const fs::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return kovra::Error{os_error_text(errno)};
  std::vector<ScanEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!has_wav_extension(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    ScanEntry scanned;
    scanned.path = folder / name;
    scanned.file_name = name;
    if (st.st_mtim.tv_sec >= 0) {
      scanned.modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) +
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
    entries.push_back(std::move(scanned));
  }
  std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.file_name > b.file_name;
  });
  return entries;
}

kovra::Status check_managed_clip(const fs::path& folder, const fs::path& path) {
  const auto parent = parent_of(path);
  if (!parent || !same_path(*parent, folder) || !has_wav_extension(path)) return fail(kOutside);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return kovra::Error{os_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return fail("clip is not a regular file");
  return {};
}

kovra::Status delete_clip_file(const fs::path& folder, const fs::path& path) {
  if (auto st = check_managed_clip(folder, path); !st) return st;
  if (::unlink(path.c_str()) != 0) return kovra::Error{os_error_text(errno)};
  return {};
}

kovra::Result<fs::path> rename_clip_file(const fs::path& folder, const fs::path& path,
                                         std::string_view new_title) {
  if (auto st = check_managed_clip(folder, path); !st) return kovra::Error{st.error()};
  auto cleaned = validate_clip_title(new_title);
  if (!cleaned) return kovra::Error{cleaned.error()};
  const fs::path target = folder / (cleaned.value() + ".wav");
  const auto name = plain_file_name(path);
  if (name && file_stem_of(*name) == cleaned.value()) return path;
  if (path_exists_following_links(target)) return fail(kNameExists);
  auto placed = rename_no_replace(path, target);
  if (!placed) return kovra::Error{placed.error()};
  if (placed.value() == PlaceResult::NameTaken) return fail(kNameExists);
  return target;
}

}  // namespace quorvane
