// ctest-labels: unit
#include "src/clip_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/utf8_paths.hpp"

namespace quorvane {
namespace {

// Builds a scan entry under /clips; u8path keeps the name's UTF-8 bytes as the path.
ScanEntry entry(const std::string& name) {
  ScanEntry e;
  e.path = std::filesystem::path("/clips") / testing::u8path(name);
  e.file_name = name;
  return e;
}

// Fills a fresh model through the same revalidation a rescan uses, so its entries are the scanned
// names.
ClipListModel model_of(const std::vector<std::string>& names) {
  ClipListModel model;
  std::vector<ScanEntry> scanned;
  for (const auto& n : names) scanned.push_back(entry(n));
  revalidate_clip_selection(model, scanned);
  return model;
}

// Sets the query, reruns the filter and returns the indices of the visible entries.
std::vector<std::size_t> search(ClipListModel& model, const std::string& query) {
  model.search = query;
  filter_clip_list(model);
  return model.visible;
}

TEST(ClipList, UnstructuredNamesShowTheirStem) {
  const auto label = clip_display_label(entry("kick.wav"));
  EXPECT_EQ(label.title, "kick");
  EXPECT_EQ(label.info, "WAV · UNSTRUCTURED NAME");
  // The search text is lower-case and ends with a space.
  EXPECT_EQ(label.search_text, "kick kick wav · unstructured name ");
  EXPECT_FALSE(label.metadata.has_value());

  // The name is split across two literals so that the hex escape ends after \xFF; the invalid byte
  // shows as U+FFFD in the title.
  const auto raw =
      clip_display_label(entry("Br\xFF"
                               "ken.WAV"));
  EXPECT_EQ(raw.title, "Br\uFFFDken");
}

TEST(ClipList, StructuredNamesShowTheirMetadata) {
  const auto label =
      clip_display_label(entry("Amber Wave__drums__loop__120bpm__F#-minor__007.wav"));
  EXPECT_EQ(label.title, "Amber Wave");
  EXPECT_EQ(label.info, "Drums · Loop · 120 BPM · F# Minor · #007");
  ASSERT_TRUE(label.metadata.has_value());
  EXPECT_EQ(label.metadata->metadata.take, 7u);
  // The no-key field shows as "NO KEY", and the search text keeps the non-ASCII project
  // lower-cased.
  const auto keyless = clip_display_label(entry("Ä__fx__one-shot__99.5bpm__no-key__12345.wav"));
  EXPECT_EQ(keyless.info, "FX · One-shot · 99.5 BPM · NO KEY · #12345");
  EXPECT_NE(keyless.search_text.find("ä"), std::string::npos);
}

TEST(ClipList, SearchNeedsEveryWordAnywhereInTheEntry) {
  auto model = model_of({"Amber Wave__drums__loop__120bpm__F#-minor__007.wav",
                         "Night__bass__one-shot__87.25bpm__C-dorian__012.wav", "kick.wav"});
  struct Case {
    std::string query;
    std::vector<std::size_t> visible;
  };
  // Blank queries, even one with an ideographic space, show every entry, and every word must
  // match, so "amber bass" shows none; "7" hits take #007 and 87.25, and "12" hits 120 and #012.
  const Case cases[] = {
      {"", {0, 1, 2}},       {"  \u3000", {0, 1, 2}}, {"amber", {0}},       {"WAVE", {0}},
      {"drums", {0}},        {"loop", {0}},           {"120", {0}},         {"120 bpm", {0}},
      {"f#", {0}},           {"minor", {0}},          {"7", {0, 1}},        {"007", {0}},
      {"#012", {1}},         {"12", {0, 1}},          {"dorian bass", {1}}, {"87.25", {1}},
      {"unstructured", {2}}, {"amber bass", {}},      {"one-shot", {1}},    {"night 120", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(model, c.query), c.visible) << c.query;
}

TEST(ClipList, RescanKeepsAPendingRenameOnlyWhileItsFileIsListed) {
  auto model = model_of({"a.wav", "b.wav"});
  // The pending rename names b.wav through a "./" path, which still matches the scanned
  // /clips/b.wav.
  model.rename = PendingRename{"/clips/./b.wav", "b", std::nullopt, true};
  model.scan_error = "old failure";
  model.search = "b";
  // The rescan clears the old error, takes the new scan order so b.wav comes first, and applies
  // the stored search "b" again.
  revalidate_clip_selection(model, {entry("b.wav"), entry("a.wav"), entry("c.wav")});
  ASSERT_TRUE(model.rename.has_value());
  EXPECT_EQ(model.entries.size(), 3u);
  EXPECT_EQ(model.entries[0].scan.file_name, "b.wav");
  EXPECT_EQ(model.visible, std::vector<std::size_t>{0});
  EXPECT_FALSE(model.scan_error.has_value());

  // Once b.wav is gone the rename is dropped, and the search "b" matches nothing.
  revalidate_clip_selection(model, {entry("a.wav")});
  EXPECT_FALSE(model.rename.has_value());
  EXPECT_TRUE(model.visible.empty());
}

}  // namespace
}  // namespace quorvane
