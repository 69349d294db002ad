/*
 * Finds or creates the export folder and writes clips into it without ever replacing a file: each
 * clip is first written to a staged file in the folder, then moved to its name only if that name
 * is free. Listing, deleting and renaming work on the folder's WAV files, and deleting and
 * renaming first pass check_managed_clip, so they act only on a regular .wav file directly inside
 * the folder.
 */
#include "src/export/folder.hpp"

#include <algorithm>
#include <system_error>

#include "platform/files/file_status.hpp"
#include "platform/files/path_text.hpp"
#include "src/clip_naming.hpp"
#include "src/clip_path.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutside = "clip is outside the managed export directory";
constexpr std::string_view kNameExists = "a clip with that name already exists";
// Highest suffix tried, so write_unique_export tries at most 10000 names: the bare stem, then -1
// through -9999.
constexpr int kMaxExportSuffix = 9999;

kovra::Status create_folder_tree(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return kovra::Error{ec.message()};
  return {};
}

// Writes the clip to a staged file in the folder; the caller then gives it its name.
kovra::Result<StagedFile> stage_clip(const fs::path& folder, std::string_view base_name,
                                     const ClipBuffer& clip, const ProgressSpan& progress) {
  auto staged = StagedFile::create(folder, base_name);
  if (!staged) return kovra::Error{staged.error()};
  if (auto st = write_float_wav(*staged, clip, progress); !st) return kovra::Error{st.error()};
  return std::move(staged).value();
}

}  // namespace

kovra::Result<fs::path> export_folder() {
  // A set variable wins even when its folder must be created; failing to create it is an error
  // rather than a fall back to the temporary folder.
  if (auto configured = kovra::environment_text("QUORVANE_RECORDER_EXPORT_DIR")) {
    const fs::path folder = kovra::path_from_utf8(*configured);
    if (auto st = create_folder_tree(folder); !st) return kovra::Error{st.error()};
    return folder;
  }
  return kovra::private_temp_folder("quorvane-recorder");
}

kovra::Result<fs::path> write_unique_export(const fs::path& folder, const ClipBuffer& clip,
                                            std::chrono::system_clock::time_point now,
                                            const ProgressSpan& progress) {
  const auto since_epoch = now.time_since_epoch();
  // Times before the epoch clamp to 0, so the stem never carries a minus sign.
  const auto ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const std::string stem = "quorvane-recorder_" + std::to_string(ms);

  // The clip is written once, before any name is chosen; only the final move is retried under each
  // candidate name.
  auto staged = stage_clip(folder, stem + ".wav", clip, progress);
  if (!staged) return kovra::Error{staged.error()};
  for (int i = 0; i <= kMaxExportSuffix; ++i) {
    // For ms = 1700000000000 the names tried are quorvane-recorder_1700000000000.wav, then
    // quorvane-recorder_1700000000000-1.wav, -2.wav and so on.
    const fs::path target =
        folder / (i == 0 ? stem + ".wav" : stem + "-" + std::to_string(i) + ".wav");
    auto placed = staged->commit_if_free(target);
    // An error other than a taken name stops the search at once.
    if (!placed) return kovra::Error{placed.error()};
    if (placed.value() == PlaceResult::Placed) return target;
  }
  return kovra::Error{std::string("could not allocate a unique export filename")};
}

kovra::Result<fs::path> save_clip_as(const fs::path& folder, const ClipBuffer& clip,
                                     std::string_view title, const ProgressSpan& progress) {
  auto cleaned = validate_clip_title(title);
  if (!cleaned) return kovra::Error{cleaned.error()};
  const std::string name = cleaned.value() + ".wav";
  const fs::path target = folder / kovra::path_from_utf8(name);
  // Early answer for the common case; the no-replace move below is what guarantees it.
  if (kovra::link_status(target)) return kovra::Error{std::string(kNameExists)};

  auto staged = stage_clip(folder, name, clip, progress);
  if (!staged) return kovra::Error{staged.error()};
  auto placed = staged->commit_if_free(target);
  if (!placed) return kovra::Error{placed.error()};
  // Another writer may take the name between the check above and the move; the move reports that
  // as NameTaken.
  if (placed.value() == PlaceResult::NameTaken) return kovra::Error{std::string(kNameExists)};
  return target;
}

kovra::Result<std::vector<ScanEntry>> scan_export_folder(const fs::path& folder) {
  auto files = kovra::list_regular_files(
      folder, [](std::string_view name) { return has_wav_extension(kovra::path_from_utf8(name)); });
  if (!files) return kovra::Error{files.error()};
  std::vector<ScanEntry> entries;
  entries.reserve(files->size());
  for (kovra::FolderEntry& file : *files) {
    entries.push_back(ScanEntry{std::move(file.path), std::move(file.name), file.status.modified});
  }
  // Newest modification time first; equal times fall back to descending order of the file name, so
  // the order does not depend on the listing.
  std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.file_name > b.file_name;
  });
  return entries;
}

kovra::Status check_managed_clip(const fs::path& folder, const fs::path& path) {
  const auto parent = parent_of(path);
  // The parent is compared literally, so a path that spells the same folder differently is refused
  // as outside.
  if (!parent || !same_path(*parent, folder) || !has_wav_extension(path))
    return kovra::Error{std::string(kOutside)};
  auto status = kovra::link_status(path);
  if (!status) return kovra::Error{status.error()};
  if (status->type != kovra::FileType::Regular)
    return kovra::Error{std::string("clip is not a regular file")};
  return {};
}

kovra::Status delete_clip_file(const fs::path& folder, const fs::path& path) {
  if (auto st = check_managed_clip(folder, path); !st) return st;
  return kovra::remove_file(path);
}

kovra::Result<fs::path> rename_clip_file(const fs::path& folder, const fs::path& path,
                                         std::string_view new_title) {
  if (auto st = check_managed_clip(folder, path); !st) return kovra::Error{st.error()};
  auto cleaned = validate_clip_title(new_title);
  if (!cleaned) return kovra::Error{cleaned.error()};
  const fs::path target = folder / kovra::path_from_utf8(cleaned.value() + ".wav");
  const auto name = plain_file_name(path);
  // Retitling to the current title returns the path unchanged without touching the file.
  if (name && file_stem_of(*name) == cleaned.value()) return path;
  // Early refusal; rename_no_replace below is what holds against a file appearing in between.
  if (kovra::path_exists(target)) return kovra::Error{std::string(kNameExists)};
  auto placed = rename_no_replace(path, target);
  if (!placed) return kovra::Error{placed.error()};
  if (placed.value() == PlaceResult::NameTaken) return kovra::Error{std::string(kNameExists)};
  return target;
}

}  // namespace quorvane
