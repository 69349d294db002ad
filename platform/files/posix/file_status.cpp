/*
 * Answers file-status queries on POSIX through stat, lstat, fstatat and opendir, turning each stat
 * record into the program's FileStatus with one shared helper. link_status, path_missing and
 * list_regular_files look at a link itself, while path_exists follows it. private_temp_folder
 * picks a folder under TMPDIR or /tmp and returns it only once claim_private_folder has accepted
 * it, trying a per-user name after the shared one.
 */
#include "platform/files/file_status.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/files/path_text.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

Error errno_error(int code) {
  return Error{std::error_code(code, std::generic_category()).message()};
}

FileStatus status_of(const struct stat& st) {
  FileStatus status;
  // A FIFO, socket or device matches none of the three tests and keeps the type FileStatus starts
  // with.
  if (S_ISREG(st.st_mode)) {
    status.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    status.type = FileType::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    status.type = FileType::Link;
  }
  // A modification time before 1970 leaves modified unset; for example tv_sec 5 with tv_nsec
  // 250000000 gives 5.25 s after the epoch.
  if (st.st_mtim.tv_sec >= 0) {
    status.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  }
  return status;
}

// Creates `folder` private to this user and accepts it only when it is a real directory (not a
// link) that this user owns: in the shared temporary folder anyone could have made it first.
// An existing one of ours that lets others in (an older version, a wide umask at mkdir, a
// chmod) is closed to 0700 again, since it holds the user's recordings.
Status claim_private_folder(const fs::path& folder) {
  // EEXIST is let through because an existing folder gets the same checks below as a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{folder.string() + ": " + errno_error(errno).message};
  }
  // O_NOFOLLOW makes a link at the name fail with ELOOP and O_DIRECTORY makes anything else fail
  // with ENOTDIR, so both become the ownership refusal.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return Error{folder.string() + " is not a directory owned by this user"};
    }
    return Error{folder.string() + ": " + errno_error(errno).message};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  struct stat st {};
  // These checks use the opened descriptor, so they judge the very folder that fchmod then
  // changes.
  if (::fstat(fd, &st) != 0) return Error{folder.string() + ": " + errno_error(errno).message};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error{folder.string() + " is not a directory owned by this user"};
  }
  // The 07777 mask takes in the setuid, setgid and sticky bits as well, so 01700 is also reset to
  // 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    return Error{folder.string() + ": " + errno_error(errno).message};
  }
  return {};
}

}  // namespace

Result<FileStatus> link_status(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno_error(errno);
  return status_of(st);
}

bool path_missing(const fs::path& path) {
  struct stat st {};
  // Only ENOENT counts as missing; a refused lstat returns false, so path_missing and path_exists
  // can both be false.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return errno_error(errno);
  return {};
}

Result<std::vector<FolderEntry>> list_regular_files(
    const fs::path& folder, const std::function<bool(std::string_view)>& wanted) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return errno_error(errno);
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // DT_UNKNOWN comes from file systems that leave d_type unfilled; fstatat below decides those.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!wanted(name)) continue;
    struct stat st {};
    // An entry gone since readdir is skipped rather than failing the listing, and without
    // following links a link to a regular file is left out.
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    entries.push_back(FolderEntry{folder / name, name, status_of(st)});
  }
  return entries;
}

Result<fs::path> private_temp_folder(std::string_view name) {
  // environment_text returns none for an unset or empty TMPDIR, and both fall back to /tmp.
  const fs::path temp(environment_text("TMPDIR").value_or("/tmp"));
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) return Error{ec.message()};
  const fs::path shared = temp / std::string(name);
  auto first = claim_private_folder(shared);
  if (first) return shared;
  // For name "x" and user 1000 this tries "x-1000".
  const fs::path per_user = temp / (std::string(name) + "-" + std::to_string(::geteuid()));
  if (claim_private_folder(per_user)) return per_user;
  return Error{"no safe export folder: " + first.error() + ", and " + per_user.string() +
               " is not usable either"};
}

}  // namespace kovra
