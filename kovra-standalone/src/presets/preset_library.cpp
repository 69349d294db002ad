/*
 * Lists, finds, loads and saves the preset files of one plug-in on disk. The factory root and the
 * user root are each walked to a fixed depth, with folders deduplicated by their disk identity.
 * Each file is decoded and its state checked against the plug-in identity before it becomes a
 * PresetEntry. Entries under the user folder's "packs" are reclassified as packs, and entries are
 * deduplicated by uuid in user, pack, factory order, then sorted. find_preset, load_preset_state
 * and save_user_preset all start from a fresh enumeration, which may rewrite user files that have
 * no uuid.
 */
#include "kovra-standalone/src/presets/preset_library.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "kovra-standalone/src/presets/preset_names.hpp"
#include "platform/files/file_bytes.hpp"
#include "platform/files/file_identity.hpp"
#include "platform/files/file_write.hpp"
#include "platform/files/path_text.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

namespace fs = std::filesystem;

// The root is level 0; folders down to level 6 are read.
constexpr int kMaxScanDepth = 7;
// A new preset that finds its name taken tries " 2" up to this number before giving up.
constexpr int kMaxNameSuffix = 1000;

// Turns empty header values into "no value", so empty fields on entries are absent rather than
// empty.
std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The text after the last "." of the file name; none when there is no "." or the only one
// starts the name.
std::optional<std::string> file_extension(const fs::path& path) {
  // For example, "bass.kovrapreset" gives "kovrapreset", "a.b.kovrapreset" gives "kovrapreset",
  // and ".kovrapreset" gives none.
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The folder without a trailing separator, which would otherwise count as an empty last
// component ("presets/" and "presets" name one folder).
fs::path without_trailing_separator(const fs::path& folder) {
  // "presets/" has an empty file name and a relative path, so its parent "presets" is used. A root
  // such as "/" has no relative path and is kept as it is.
  return folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
}

bool is_under(const fs::path& path, const fs::path& folder) {
  const fs::path parent = without_trailing_separator(folder);
  auto p = path.begin();
  // The paths are compared part by part as written, without resolving them. So "packs2/x" is not
  // under "packs", and the folder itself counts as under itself.
  for (auto f = parent.begin(); f != parent.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::optional<PresetFile> read_preset_file(const fs::path& path) {
  // The read is capped at kMaxPresetFileBytes. When the read gives nothing, the result is none,
  // the same as for a malformed file.
  const auto bytes = read_file_bytes(path_to_utf8(path), kMaxPresetFileBytes);
  if (!bytes) return std::nullopt;
  return parse_preset_file(*bytes);
}

Result<PluginState> read_preset_state(const PresetLibrary& library, const fs::path& path) {
  const std::optional<PresetFile> file = read_preset_file(path);
  // An unreadable or malformed file and a state from another plug-in both become BadState.
  if (!file) return preset_error(PresetError::BadState);
  StateReadResult state = state_read(file->state, library.plugin_identity);
  if (!state.ok()) return preset_error(PresetError::BadState);
  return std::move(state.state);
}

// Folders already read in one scan, by their identity on the disk: a folder reached again through a
// symbolic link (a link back up the tree, two links to one folder) is not read again, since
// the number of paths through such links grows exponentially with the depth.
using VisitedFolders = std::set<FileIdentity>;

void scan_preset_dir(const PresetLibrary& library, const fs::path& root, const fs::path& folder,
                     PresetKind kind, int depth, VisitedFolders& visited,
                     std::vector<PresetEntry>& out) {
  // The root is read at depth 0, so depth 7 stops before its folder is opened.
  if (depth == kMaxScanDepth) return;
  const std::optional<FileIdentity> identity = file_identity(folder);
  // A folder whose identity cannot be read is skipped. insert fails for an identity that was
  // already seen, so a folder reached again is not read twice.
  if (!identity || !visited.insert(*identity).second) return;
  std::error_code ec;
  // The error_code overloads keep unreadable folders from throwing. An error in the middle of the
  // listing keeps the paths read so far.
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> paths;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  // Sorting by file name gives the same order on every run whatever the file system returns. The
  // order matters because find_preset takes the first name match and deduplication keeps the first
  // uuid.
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& path : paths) {
    // is_directory follows symbolic links, so linked folders are walked too, guarded by visited.
    // If it reports an error, the path is handled as a file and must pass the extension check.
    if (fs::is_directory(path, ec)) {
      scan_preset_dir(library, root, path, kind, depth + 1, visited, out);
      continue;
    }
    const std::optional<std::string> extension = file_extension(path);
    // The extension comparison is case-sensitive.
    if (!extension || *extension != kPresetExtension) continue;
    if (auto entry = read_preset_entry(library, root, path, kind)) out.push_back(std::move(*entry));
  }
}

void scan_preset_root(const PresetLibrary& library, const fs::path& root, PresetKind kind,
                      std::vector<PresetEntry>& out) {
  VisitedFolders visited;
  scan_preset_dir(library, root, root, kind, 0, visited, out);
}

// Gives a user-folder file without uuid a fresh one by rewriting it; false when any step fails.
bool assign_uuid(PresetEntry& entry, const PresetLibrary& library) {
  // The file is read again because the entry holds no state bytes. On failure, enumerate_presets
  // ignores the false result and the entry keeps its empty uuid.
  std::optional<PresetFile> file = read_preset_file(entry.path);
  if (!file) return false;
  file->metadata.uuid = new_preset_uuid();
  const auto bytes = encode_preset_file(file->metadata, file->state);
  if (!bytes || !write_file_replacing(entry.path, *bytes)) return false;
  entry.uuid = file->metadata.uuid;
  entry.uri = preset_uri(library.vendor, library.plugin_name, entry.uuid);
  return true;
}

// The first user preset of this name whose category matches (none matches an empty one).
const PresetEntry* find_preset_by_name(const std::vector<PresetEntry>& entries,
                                       const PresetMetadata& metadata) {
  for (const PresetEntry& entry : entries) {
    // Only User entries are searched. Entries under "packs" are already marked Pack by
    // enumerate_presets, so they never match.
    if (entry.kind != PresetKind::User || entry.name != metadata.name) continue;
    // The category may come from the folder name, so a header-less file in "Bass/" matches
    // metadata.category "Bass".
    if (entry.category.value_or(std::string()) == metadata.category) return &entry;
  }
  return nullptr;
}

// What a replaced preset keeps when the new metadata leaves it out.
void keep_descriptive_fields(PresetMetadata& metadata, const PresetEntry& replaced) {
  if (metadata.author.empty()) metadata.author = replaced.author.value_or(std::string());
  if (metadata.comment.empty()) metadata.comment = replaced.comment.value_or(std::string());
  if (metadata.tags.empty()) metadata.tags = replaced.tags;
  // The flag can be turned on by a replacement but never off: if the replaced preset is default,
  // the new one stays default.
  metadata.is_default = metadata.is_default || replaced.is_default;
}

}  // namespace

std::string_view preset_kind_text(PresetKind kind) {
  switch (kind) {
    case PresetKind::Factory:
      return "factory";
    case PresetKind::User:
      return "user";
    case PresetKind::Pack:
      return "pack";
  }
  // This is reached only for a value outside the three enumerators.
  return "user";
}

Error preset_error(PresetError error, std::string_view os_text) {
  switch (error) {
    case PresetError::NotFound:
      return Error{"preset not found"};
    case PresetError::ReadOnly:
      return Error{"factory / pack presets are read-only"};
    case PresetError::NoUserDir:
      return Error{"user preset directory could not be resolved"};
    case PresetError::BadState:
      return Error{"preset state is malformed or from another plugin"};
    case PresetError::EmptyName:
      return Error{"preset name is empty"};
    case PresetError::Io:
      break;
  }
  // Only Io falls through to here. For example, os_text "Access denied" gives "preset io: Access
  // denied".
  return Error{"preset io: " + std::string(os_text)};
}

PresetLibrary new_preset_library(std::string_view vendor, std::string_view plugin_name,
                                 std::uint64_t plugin_identity, const EnvLookup& env) {
  PresetLibrary library;
  library.vendor = vendor;
  library.plugin_name = plugin_name;
  // user_dir may be none when user_preset_dir cannot resolve it. factory_dir stays unset for the
  // caller to fill in.
  library.user_dir = user_preset_dir(vendor, plugin_name, env);
  library.plugin_identity = plugin_identity;
  return library;
}

std::optional<PresetEntry> read_preset_entry(const PresetLibrary& library, const fs::path& root,
                                             const fs::path& path, PresetKind kind) {
  std::optional<PresetFile> file = read_preset_file(path);
  if (!file) return std::nullopt;
  // The state must decode for this plug-in's identity; this is how presets of other plug-ins are
  // skipped.
  if (!state_read(file->state, library.plugin_identity).ok()) return std::nullopt;
  PresetMetadata& meta = file->metadata;
  PresetEntry entry;
  entry.category = non_empty(meta.category);
  if (!entry.category) {
    const fs::path folder = path.parent_path();
    const std::string folder_name = path_to_utf8(folder.filename());
    // Only the immediate parent counts: root/Bass/Sub/x.kovrapreset gets "Sub", and a file
    // directly in root gets none. A folder name that is not valid UTF-8 gives no category.
    if (folder != without_trailing_separator(root) && is_valid_utf8(folder_name)) {
      entry.category = folder_name;
    }
  }
  entry.author = non_empty(meta.author);
  entry.comment = non_empty(meta.comment);
  entry.uuid = std::move(meta.uuid);
  entry.name = std::move(meta.name);
  entry.tags = std::move(meta.tags);
  entry.is_default = meta.is_default;
  entry.path = path;
  entry.uri = preset_uri(library.vendor, library.plugin_name, entry.uuid);
  entry.kind = kind;
  return entry;
}

std::vector<PresetEntry> enumerate_presets(const PresetLibrary& library) {
  std::vector<PresetEntry> user;
  std::vector<PresetEntry> pack;
  if (library.user_dir) {
    const fs::path& user_dir = *library.user_dir;
    // The pack folder lies inside the user folder and is walked in the same pass; its entries are
    // split off below.
    const fs::path packs_dir = user_dir / "packs";
    std::vector<PresetEntry> scanned;
    scan_preset_root(library, user_dir, PresetKind::User, scanned);
    for (PresetEntry& entry : scanned) {
      // The uuid is assigned before the split, so pack files are rewritten too.
      if (entry.uuid.empty()) assign_uuid(entry, library);
      if (is_under(entry.path, packs_dir)) {
        entry.kind = PresetKind::Pack;
        pack.push_back(std::move(entry));
      } else {
        user.push_back(std::move(entry));
      }
    }
  }
  std::vector<PresetEntry> factory;
  if (library.factory_dir) {
    scan_preset_root(library, *library.factory_dir, PresetKind::Factory, factory);
  }

  std::vector<PresetEntry> all;
  std::unordered_set<std::string> seen;
  // The first entry with a given uuid wins, taken in user, pack, factory order. For example, a
  // user file and a factory file with uuid X keep only the user file. Entries with no uuid are
  // never dropped.
  for (std::vector<PresetEntry>* list : {&user, &pack, &factory}) {
    for (PresetEntry& entry : *list) {
      if (!entry.uuid.empty() && !seen.insert(entry.uuid).second) continue;
      all.push_back(std::move(entry));
    }
  }
  // Kind sorts by its enumerator value (Factory, User, Pack) and a missing category sorts before
  // any present one. The sort is stable, so entries that tie keep their scan order.
  std::stable_sort(all.begin(), all.end(), [](const PresetEntry& a, const PresetEntry& b) {
    return std::tie(a.kind, a.category, a.name) < std::tie(b.kind, b.category, b.name);
  });
  return all;
}

std::optional<PresetEntry> find_preset(const PresetLibrary& library, std::string_view query) {
  std::string id(query);
  if (const std::optional<PresetUri> uri = parse_preset_uri(query)) {
    // The address's vendor and plugin parts are compared with the sanitized library names. An
    // address of another plug-in gives none and is not tried as a name.
    if (uri->vendor != sanitize_file_name(library.vendor) ||
        uri->plugin != sanitize_file_name(library.plugin_name)) {
      return std::nullopt;
    }
    id = uri->id;
  }
  if (id.empty()) return std::nullopt;
  std::vector<PresetEntry> entries = enumerate_presets(library);
  // A uuid match anywhere in the list beats any name match.
  for (PresetEntry& entry : entries) {
    if (entry.uuid == id) return std::move(entry);
  }
  for (PresetEntry& entry : entries) {
    // Names are matched against the whole query, not against the address's id, so a full address
    // never matches by name.
    if (entry.name == query) return std::move(entry);
  }
  return std::nullopt;
}

Result<PluginState> load_preset_state(const PresetLibrary& library, std::string_view query) {
  const std::optional<PresetEntry> entry = find_preset(library, query);
  // A preset that exists but does not decode is reported as BadState, not as NotFound.
  if (!entry) return preset_error(PresetError::NotFound);
  return read_preset_state(library, entry->path);
}

Result<fs::path> write_new_preset_file(
    const fs::path& folder, std::string_view stem,
    const std::function<Result<std::vector<std::uint8_t>>(const std::string& stem)>& encode) {
  // n = 1 tries the bare stem and later tries add " n". For example, "Lead" tries
  // "Lead.kovrapreset", then "Lead 2.kovrapreset", and so on up to "Lead 1000.kovrapreset".
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    std::string candidate(stem);
    if (n > 1) candidate += " " + std::to_string(n);
    const fs::path target = folder / (candidate + "." + std::string(kPresetExtension));
    std::error_code ec;
    // symlink_status counts a dangling link as taken. If the status query fails, the name is tried
    // anyway and place_if_free makes the final decision.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // encode is called for each candidate, so the bytes can depend on the stem actually used.
    const auto bytes = encode(candidate);
    if (!bytes) return Error{bytes.error()};
    auto pending = PendingFile::write(folder, *bytes);
    if (!pending) return Error{pending.error()};
    const auto placed = pending->place_if_free(target);
    if (!placed) return Error{placed.error()};
    // The name may be taken between the check and the placement. Any result other than Placed
    // moves on to the next number.
    if (*placed == PlaceResult::Placed) return target;
  }
  return Error{"no free file name for " + std::string(stem)};
}

Result<PresetEntry> save_user_preset(const PresetLibrary& library, PresetMetadata metadata,
                                     std::span<const ParamValue> values,
                                     std::span<const std::uint8_t> extra_state) {
  if (!library.user_dir) return preset_error(PresetError::NoUserDir);
  const fs::path& user_dir = *library.user_dir;
  // The sanitized name is used only as the file stem; metadata.name is stored as the caller gave
  // it. A name that sanitizes to nothing is rejected.
  const std::string clean_name = sanitize_file_name(metadata.name);
  if (clean_name.empty()) return preset_error(PresetError::EmptyName);

  // This enumeration may rewrite user files that have no uuid before the search runs.
  const std::vector<PresetEntry> entries = enumerate_presets(library);
  const PresetEntry* replaced = find_preset_by_name(entries, metadata);
  fs::path folder = user_dir;
  if (replaced) {
    // The replaced preset's uuid overrides any uuid the caller passed, even when that uuid is
    // empty.
    metadata.uuid = replaced->uuid;
    keep_descriptive_fields(metadata, *replaced);
    folder = replaced->path.parent_path();
  } else {
    if (metadata.uuid.empty()) metadata.uuid = new_preset_uuid();
    const std::string clean_category = sanitize_file_name(metadata.category);
    // The sanitized category becomes a sub-folder. An empty one saves directly in the user folder,
    // where the entry will later have no folder category.
    if (!clean_category.empty()) folder /= clean_category;
  }

  const std::vector<std::uint8_t> state =
      state_write(library.plugin_identity, values, extra_state, {});
  std::error_code ec;
  // An existing folder is not an error for create_directories.
  fs::create_directories(folder, ec);
  if (ec) return preset_error(PresetError::Io, ec.message());
  const auto bytes = encode_preset_file(metadata, state);
  if (!bytes) return preset_error(PresetError::Io, bytes.error());

  fs::path target;
  if (replaced) {
    // The file is rewritten at its old path even when its name differs from the sanitized new
    // name.
    target = replaced->path;
    if (const Status written = write_file_replacing(target, *bytes); !written) {
      return preset_error(PresetError::Io, written.error());
    }
  } else {
    // The bytes do not depend on the stem, because the name is in the header and not taken from
    // the file name.
    auto written = write_new_preset_file(folder, clean_name, [&](const std::string&) {
      return Result<std::vector<std::uint8_t>>(*bytes);
    });
    if (!written) return preset_error(PresetError::Io, written.error());
    target = std::move(*written);
  }
  // The file is read back from disk so the returned entry shows what was written, including the
  // folder category relative to user_dir. If the read fails, BadState is returned even though the
  // file was written.
  std::optional<PresetEntry> entry = read_preset_entry(library, user_dir, target, PresetKind::User);
  if (!entry) return preset_error(PresetError::BadState);
  return std::move(*entry);
}

}  // namespace kovra::standalone
