// ctest-labels: unit asan
// The grid and metadata rows driven through the clip editor view with scripted input: tempo
// source transitions, grid edits, SCALE while ROOT is None, PROJECT trimming, the names a
// loaded file gives, and a saved file's name built from what was typed into the rows.
#include "src/ui/panels/clip_rows.hpp"

#include <gtest/gtest.h>

#include "platform/files/path_text.hpp"
#include "src/export/folder.hpp"
#include "src/ui/actions/clip_reads.hpp"
#include "tests/support/clip_view_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using kovra::gui::GuiKey;

class ClipRows : public ::testing::Test {
 protected:
  void SetUp() override {
    install_clip(h.state, testing::ramp_clip(48000, 1));
    h.snapshot.sample_rate = 48000;
  }
  void host_grid(double bpm, std::uint8_t numerator, std::uint8_t denominator) {
    h.snapshot.tempo_bpm = bpm;
    h.snapshot.numerator = numerator;
    h.snapshot.denominator = denominator;
    h.snapshot.musical_valid = musical_grid_valid(bpm, numerator, denominator);
  }
  // Ctrl+A in the focused field, then Ctrl let go (typed characters are ignored under Ctrl).
  void select_all_in_field() {
    h.gui.modifiers.ctrl = h.gui.modifiers.command = true;
    h.gui.key(GuiKey::A, true);
    h.run();
    h.gui.modifiers = {};
    h.gui.key(GuiKey::A, false);
    h.run();
  }
  // Clicks PROJECT and types `text` over what it holds.
  void type_project(const std::string& text) {
    ASSERT_TRUE(h.click_item("##clip_metadata_project"));
    select_all_in_field();
    h.gui.type(text);
    h.run();
  }
  // Picks the entry labelled exactly `entry` from the combo whose label begins with `combo`.
  void choose(std::string_view combo, std::string_view entry) {
    ASSERT_TRUE(h.click_item(combo)) << combo;
    h.frame();
    const auto item = h.gui.item(entry);
    ASSERT_TRUE(item) << entry;
    h.gui.click(item->rect.GetCenter().x, item->rect.GetCenter().y);
    h.run();
  }

  testing::ClipViewHarness h;
};

TEST_F(ClipRows, WithoutAValidHostGridTimeGoesManualAndHostStaysOff) {
  host_grid(0.0, 0, 0);
  h.frame();
  EXPECT_TRUE(h.item_starting("TIME###"));
  EXPECT_TRUE(h.item_starting("HOST###")) << "reads HOST without the check mark";
  ASSERT_TRUE(h.click_item("TIME###"));
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Manual);
  EXPECT_TRUE(h.item_starting("MUSICAL###"));
  ASSERT_TRUE(h.click_item("HOST###"));
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Manual) << "HOST is disabled";
  ASSERT_TRUE(h.click_item("MUSICAL###"));
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Time);
}

TEST_F(ClipRows, FollowingTheHostAndTakingItOverWithOneTempoStep) {
  host_grid(100.0, 3, 8);
  h.state.grid.tempo_source = TempoSource::Time;
  ASSERT_TRUE(h.click_item("TIME###"));
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Host);
  h.frame();
  EXPECT_TRUE(h.item_starting("HOST \xE2\x9C\x93###"));
  EXPECT_TRUE(h.gui.drew_text("100.0 BPM")) << "the drag value shows the host tempo";

  const auto tempo = h.item_starting("##grid_tempo");
  ASSERT_TRUE(tempo);
  const ImVec2 c = tempo->rect.GetCenter();
  // Drag values move only once the pointer leaves a small threshold; without it one point of
  // drag is one 0.1 BPM step.
  h.gui.io().MouseDragThreshold = 0.0f;
  h.drag(c.x, c.y, c.x + 1.0f, c.y, 1);
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Manual);
  EXPECT_NEAR(h.state.grid.manual_bpm, 100.1, 1e-9);
  EXPECT_EQ(h.state.grid.numerator, 3);
  EXPECT_EQ(h.state.grid.denominator, 8);
}

// A long drag in one frame takes the value far past either end of 1..32; it stops at the end it
// was dragged towards (no wrap-around through an unsigned byte, no overflow on the way).
TEST_F(ClipRows, ANumeratorDraggedFarInOneFrameStopsAtItsRange) {
  host_grid(0.0, 0, 0);
  h.gui.io().MouseDragThreshold = 0.0f;
  for (const float distance : {-20000.0f, 20000.0f, -400.0f}) {
    SCOPED_TRACE(distance);
    h.gui.advance_time(1.0);  // no double click (which types a value) with the last press
    h.frame();
    const auto numerator = h.item_starting("##grid_numerator");
    ASSERT_TRUE(numerator);
    const ImVec2 c = numerator->rect.GetCenter();
    h.drag(c.x, c.y, c.x + distance, c.y, 1);
    EXPECT_EQ(h.state.grid.numerator, distance < 0.0f ? 1 : 32);
    EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Manual);
  }
}

TEST_F(ClipRows, DenominatorPicks) {
  host_grid(0.0, 0, 0);
  h.state.grid.tempo_source = TempoSource::Time;
  choose("##editor_grid_denominator", "4");
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Time) << "the shown value changes nothing";
  choose("##editor_grid_denominator", "16");
  EXPECT_EQ(h.state.grid.tempo_source, TempoSource::Manual);
  EXPECT_EQ(h.state.grid.denominator, 16);
}

TEST_F(ClipRows, SnapTogglesAndTheMetadataRowNeedsAClip) {
  ASSERT_TRUE(h.click_item("SNAP##"));
  EXPECT_FALSE(h.state.grid.snap_to_grid);
  ASSERT_TRUE(h.click_item("SNAP##"));
  EXPECT_TRUE(h.state.grid.snap_to_grid);
  EXPECT_TRUE(h.item_starting("##clip_metadata_project"));
  h.state.clip.reset();
  h.frame();
  EXPECT_FALSE(h.item_starting("##clip_metadata_project"));
  EXPECT_TRUE(h.item_starting("SNAP##")) << "the grid row shows in every mode";
}

TEST_F(ClipRows, ScaleIsInertWhileRootIsNoneAndKeepsItsValue) {
  h.state.metadata.scale = 5;  // Mixolydian
  ASSERT_TRUE(h.click_item("##clip_metadata_scale"));
  EXPECT_FALSE(h.gui.item("Major")) << "no scale list opens";
  EXPECT_EQ(h.state.metadata.scale, 5);

  choose("##clip_metadata_root", "D");
  EXPECT_EQ(h.state.metadata.key_root, 2);
  EXPECT_EQ(h.state.metadata.scale, 5);
  EXPECT_TRUE(h.gui.drew_text("Mixolydian"));
  choose("##clip_metadata_scale", "Minor");
  EXPECT_EQ(h.state.metadata.scale, 1);
}

TEST_F(ClipRows, TheOpenRootListReadsEveryRootAndEachPicksItsOwn) {
  ASSERT_TRUE(h.click_item("##clip_metadata_root"));
  h.frame();
  const char* const roots[] = {"None", "C", "C#", "D", "D#", "E", "F",
                               "F#",   "G", "G#", "A", "A#", "B"};
  for (const char* root : roots) EXPECT_TRUE(h.gui.drew_text(root)) << root;
  // Sharps are their own entries, not the natural beside them drawn twice.
  const auto sharp = h.gui.item("C#");
  ASSERT_TRUE(sharp);
  h.gui.click(sharp->rect.GetCenter().x, sharp->rect.GetCenter().y);
  h.run();
  EXPECT_EQ(h.state.metadata.key_root, 1);
  for (const int code : {3, 6, 8, 10}) {
    SCOPED_TRACE(roots[code + 1]);
    choose("##clip_metadata_root", roots[code + 1]);
    EXPECT_EQ(h.state.metadata.key_root, code);
  }
  h.frame();
  EXPECT_TRUE(h.gui.drew_text("A#")) << "the closed combo shows the pick";
}

TEST_F(ClipRows, ProjectIsTrimmedOnlyWhenTheFieldLetsGo) {
  type_project("  My Proj  ");
  EXPECT_EQ(h.state.metadata.project, "  My Proj  ");
  h.gui.click(500, 300);  // into the waveform: the field loses the keyboard
  h.run();
  EXPECT_EQ(h.state.metadata.project, "My Proj");
}

// A project longer than a file name can carry is refused while it is typed (pasted or typed
// in one go), with the reason in the status line; what was there stays, and it can still be
// shortened.
TEST_F(ClipRows, AProjectTooLongForAFileNameIsRefusedWhereItIsTyped) {
  type_project("Song");
  ASSERT_EQ(h.state.metadata.project, "Song");
  h.gui.type(std::string(300, 'x'));
  h.run();
  EXPECT_LE(h.state.metadata.project.size(), kMaxClipTitleBytes);
  EXPECT_TRUE(h.state.metadata.project.starts_with("Song"));
  EXPECT_TRUE(h.state.status_is_error);
  EXPECT_EQ(h.state.status, "project name too long: at most 180 bytes");
  h.gui.tap(kovra::gui::GuiKey::Backspace);
  h.run();
  EXPECT_LT(h.state.metadata.project.size(), kMaxClipTitleBytes);
}

TEST(ApplyNameMetadata, AStructuredNameGivesMetadataAndTempo) {
  const struct {
    const char* name;
    double bpm;
  } cases[] = {
      {"Song__kick__loop__20bpm__no-key__004.wav", 20.0},
      {"Song__kick__loop__999bpm__F#-minor__004.wav", 999.0},
      {"Song__kick__loop__87.25bpm__c-major__004.wav", 87.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState state = editor_state_new();
    apply_name_metadata(state, std::filesystem::path("/clips") / c.name);
    EXPECT_EQ(state.grid.tempo_source, TempoSource::Manual);
    EXPECT_EQ(state.grid.manual_bpm, c.bpm);
    EXPECT_EQ(state.grid.numerator, 4) << "names carry no time signature";
    EXPECT_EQ(state.metadata.project, "Song");
    EXPECT_EQ(state.metadata.take, 4u);
    EXPECT_EQ(state.metadata.clip_type, 3);
    EXPECT_EQ(state.metadata.form, 1);
  }
}

// A name without metadata (a tempo outside 20..999 makes the whole name unstructured) brings no
// tempo, and no project, take, type, form or key of the clip loaded before: the clip is named
// after its own file, cleaned as a typed title is, and starts from take 0.
TEST(ApplyNameMetadata, ANameWithoutMetadataNamesTheClipAfterItsFile) {
  const struct {
    const char* name;
    const char* project;  // null: a generated name
  } cases[] = {
      {"Song__kick__loop__19bpm__no-key__004.wav", "Song__kick__loop__19bpm__no-key__004"},
      {"Song__kick__loop__1000bpm__no-key__004.wav", "Song__kick__loop__1000bpm__no-key__004"},
      {"field recording.wav", "field recording"},
      {"\uD53C\uC544\uB178 \uC5F0\uC2B5.wav", "\uD53C\uC544\uB178 \uC5F0\uC2B5"},
      {"Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.WAV", "Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c"},
      {"  padded  .wav", "padded"},
      {"beat.mp3.wav", "beat"},
#ifndef _WIN32
      {"a:b?.wav", "a_b_"},  // no Windows name holds these
#endif
      {"tab\there\u0085.wav", "tab_here_"},
      {"ends in dots...wav", "ends in dots"},
      {"CON.wav", nullptr},
      {" .wav", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made the way the program makes paths from names it is handed (UTF-8 on both systems).
    const std::filesystem::path path = kovra::path_from_utf8(std::string("/clips/") + c.name);
    ASSERT_FALSE(parse_clip_file_name(path));
    EditorState state = editor_state_new();
    state.metadata = ClipMetadata{"Night Bus", 7, 1, 5, 3, 1};  // the clip edited before
    state.grid.tempo_source = TempoSource::Host;
    apply_name_metadata(state, path);
    ClipMetadata expected;
    if (c.project != nullptr) {
      expected.project = c.project;
    } else {
      // An adjective-noun pair such as a new editor makes up.
      EXPECT_NE(state.metadata.project.find('-'), std::string::npos) << state.metadata.project;
      expected.project = state.metadata.project;
    }
    EXPECT_EQ(state.metadata, expected);
    auto name = format_clip_file_name(state.metadata, 120.0);
    EXPECT_TRUE(name) << "the title makes a name SAVE can write";
    EXPECT_EQ(state.grid.tempo_source, TempoSource::Host) << "the grid is left as it is";
    EXPECT_EQ(state.grid.manual_bpm, 120.0);
  }
}

TEST_F(ClipRows, ASavedNameCarriesWhatWasTypedIntoTheRows) {
  ASSERT_TRUE(h.click_item("##clip_metadata_project"));
  select_all_in_field();
  h.gui.type("Night Bus");
  h.run();
  choose("##clip_metadata_category", "Kick");
  choose("##clip_metadata_form", "Loop");
  choose("##clip_metadata_root", "F#");
  choose("##clip_metadata_scale", "Dorian");
  ASSERT_TRUE(h.click_item("TIME###"));  // no host grid: the manual 120 BPM
  const auto tempo = h.item_starting("##grid_tempo");
  ASSERT_TRUE(tempo);
  const ImVec2 c = tempo->rect.GetCenter();
  h.drag(c.x, c.y, c.x + 55.0f, c.y, 5);  // 5.5 BPM up
  ASSERT_EQ(h.state.grid.tempo_source, TempoSource::Manual);

  const testing::TempFolder folder;
  auto name =
      allocate_take_number(h.state.metadata, folder.path(), std::nullopt, h.state.grid.manual_bpm);
  ASSERT_TRUE(name) << name.error();
  ASSERT_TRUE(save_clip_as(folder.path(), *h.state.clip, *name));
  EXPECT_EQ(*name, "Night Bus__kick__loop__125.5bpm__F#-dorian__001.wav");
  EXPECT_TRUE(std::filesystem::exists(folder / *name));
}

}  // namespace
}  // namespace quorvane
