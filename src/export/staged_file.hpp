// A WAV file being saved: written under "<name>.quorvane-recorder-<n>.tmp" in the export folder
// and moved into place only once it is complete and on disk (kovra::PendingFile), so a crash, a
// full disk or a race never leaves a partial clip or a half-replaced one behind. The temporary
// names are the ones the clean-up at the editor's opening recognises as leftovers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/files/file_write.hpp"
#include "platform/result.hpp"
#include "src/export/byte_stream.hpp"

namespace quorvane {

using kovra::PlaceResult;
using kovra::rename_no_replace;

class StagedFile final : public ByteSink {
 public:
  // Creates "<base_name>.quorvane-recorder-<n>.tmp" in `folder` (see kovra::PendingFile::create).
  static kovra::Result<StagedFile> create(const std::filesystem::path& folder,
                                          std::string_view base_name);

  kovra::Status write(std::span<const std::byte> bytes) override { return file_.append(bytes); }

  // See kovra::PendingFile::replace: a copy that a failed move would lose is kept as
  // "<stem> (unsaved <n>)<ext>" and the error says where.
  kovra::Status commit_replacing(const std::filesystem::path& target) {
    return file_.replace(target);
  }
  // Moves the finished file onto `target` only when that name is free; NameTaken leaves the
  // staged file in place for another try.
  kovra::Result<PlaceResult> commit_if_free(const std::filesystem::path& target) {
    return file_.place_if_free(target);
  }

  const std::filesystem::path& temp_path() const { return file_.path(); }

 private:
  explicit StagedFile(kovra::PendingFile file) : file_(std::move(file)) {}

  kovra::PendingFile file_;
};

// Whether `name` is one a staged file is created under: "<name>.quorvane-recorder-<n>.tmp", with
// n written as StagedFile::create writes it, of a name with the ".wav" extension.
bool is_staged_file_name(std::string_view name);

// Removes the temporary files that saves which never finished left in `folder`, by the rules of
// kovra::remove_stale_temp_files, among the names that pass is_staged_file_name. Returns how
// many were removed.
kovra::Result<std::size_t> remove_stale_staged_files(const std::filesystem::path& folder);

}  // namespace quorvane
