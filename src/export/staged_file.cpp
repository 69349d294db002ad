/*
 * Creates staged WAV files through kovra::PendingFile, with an infix after the final name, and
 * recognises such names again so that leftovers of unfinished saves can be removed from the export
 * folder.
 */
#include "src/export/staged_file.hpp"

#include <string>
#include <utility>

#include "platform/files/path_text.hpp"
#include "src/clip_path.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kTempInfix = ".quorvane-recorder-";

}  // namespace

kovra::Result<StagedFile> StagedFile::create(const std::filesystem::path& folder,
                                             std::string_view base_name) {
  auto file = kovra::PendingFile::create(folder, std::string(base_name) + std::string(kTempInfix));
  if (!file) return kovra::Error{file.error()};
  return StagedFile(std::move(*file));
}

bool is_staged_file_name(std::string_view name) {
  const std::optional<std::string_view> prefix = kovra::temp_name_prefix(name);
  if (!prefix || !prefix->ends_with(kTempInfix)) return false;
  // For a prefix "clip.wav.quorvane-recorder-" the base is "clip.wav", which must have the WAV
  // extension.
  const std::string_view base = prefix->substr(0, prefix->size() - kTempInfix.size());
  return has_wav_extension(kovra::path_from_utf8(base));
}

kovra::Result<std::size_t> remove_stale_staged_files(const std::filesystem::path& folder) {
  return kovra::remove_stale_temp_files(folder, &is_staged_file_name);
}

}  // namespace quorvane
