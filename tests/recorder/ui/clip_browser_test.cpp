// ctest-labels: unit asan
// The clip browser in the whole editor frame, in a real GUI context without a GPU, over a
// temporary export folder and the harness's scripted clock: heading and search, the empty and
// unavailable-folder texts, scan pacing, retitling, preview and its end, loading, and one row
// action per frame.
#include "src/ui/panels/clip_browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/path_text.hpp"
#include "src/dsp/recorder.hpp"
#include "src/params.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using kovra::gui::GuiKey;
using kovra::gui::testing::HarnessItem;
using testing::HostCall;
using testing::RecordingHost;

class ClipBrowser : public ::testing::Test, public testing::EditorRig {
 protected:
  void SetUp() override { use_editor_jobs(); }
  void frame() { gui.frame(ui); }
  // Frames until the input is taken, then until a file read it started has ended.
  void run() {
    gui.run_until_idle(ui);
    finish_editor_job(ui);
  }

  // Files with modification times one second apart, the first one newest.
  void write_files(const std::vector<std::string>& names) {
    const auto now = fs::file_time_type::clock::now();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const fs::path path = folder / names[i];
      testing::write_test_wav(path, 4410);
      fs::last_write_time(path, now - std::chrono::seconds(static_cast<int>(i)));
    }
  }

  // The items labelled `label` of the last frame, top to bottom.
  std::vector<HarnessItem> all(const std::string& label) const {
    std::vector<HarnessItem> found;
    for (const auto& item : gui.items()) {
      if (item.label == label) found.push_back(item);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.rect.Min.y < b.rect.Min.y; });
    return found;
  }
  void click(const std::string& label, std::size_t nth = 0) {
    const auto items = all(label);
    ASSERT_GT(items.size(), nth) << label;
    const ImVec2 centre = items[nth].rect.GetCenter();
    gui.click(centre.x, centre.y);
    run();
  }
  void menu(std::size_t row, const std::string& entry) {
    click("\u22ef##actions", row);
    click(entry);
  }
  void retitle_first_row(const std::string& old_title, const std::string& title) {
    menu(0, "RENAME TITLE");
    ASSERT_TRUE(state.clip_list.rename);
    for (std::size_t i = 0; i < old_title.size(); ++i) gui.tap(GuiKey::Backspace);
    gui.type(title);
    gui.tap(GuiKey::Enter);
    run();
  }
  bool row_shows_stop() const { return !all("\u25a0##preview").empty(); }

  testing::TempFolder folder;
  testing::ScopedExportDir export_dir{folder.path()};
  bool field_focused = false;
  std::function<void()> ui = [this] {
    field_focused = text_field_has_focus();
    editor_update(state, context);
  };
};

TEST_F(ClipBrowser, HeadingCountsSearchHitsAndTheListTextsFollowTheFolder) {
  run();
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 0"));
  EXPECT_TRUE(gui.drew_text("saved clips"));
  EXPECT_TRUE(gui.drew_text("appear here"));

  write_files({"loop-bass.wav", "kick.wav", "drum loop.wav", "snare.wav", "Loop 3.wav", "hat.wav",
               "vox.wav", "pad-loop.wav", "fx.wav", "bass.wav", "loopy.wav", "tom.wav"});
  gui.advance_time(1.0);
  run();
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 12"));

  click("##clip_search");
  gui.type("loop");
  run();
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 5/12"));
  EXPECT_EQ(state.clip_list.visible.size(), 5u);
  EXPECT_EQ(all("\u25b6##preview").size(), 5u) << "one row per hit";

  click("\u00d7##clear_search");
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 12"));
  EXPECT_EQ(state.clip_list.search, "");

  click("##clip_search");
  gui.type("   ");
  run();
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 12")) << "a blank search counts as none";
  EXPECT_EQ(state.clip_list.visible.size(), 12u);
  click("\u00d7##clear_search");
  EXPECT_EQ(state.clip_list.search, "") << "the clear button is enabled by the blanks";

  click("##clip_search");
  gui.type("zzz");
  run();
  EXPECT_TRUE(gui.drew_text("no matching clips"));
}

// Info lines wider than their row keep their end: two takes of one title still read apart by
// their take numbers.
TEST_F(ClipBrowser, TakesOfOneTitleKeepTheirTakeNumbersVisible) {
  write_files({"Amber-Wave__full-mix__one-shot__120bpm__no-key__002.wav",
               "Amber-Wave__full-mix__one-shot__120bpm__no-key__001.wav", "kick.wav"});
  run();
  const std::string full = "Full Mix \u00b7 One-shot \u00b7 120 BPM \u00b7 NO KEY \u00b7 #001";
  ASSERT_EQ(state.clip_list.entries.at(1).info, full);
  EXPECT_FALSE(gui.drew_text(full)) << "the row is narrower than the whole line";
  for (const std::string take : {"#001", "#002"}) {
    SCOPED_TRACE(take);
    const auto& texts = gui.texts();
    const auto shown = std::find_if(texts.begin(), texts.end(), [&](const std::string& text) {
      return text.size() > take.size() && text.ends_with(" \u00b7 " + take);
    });
    ASSERT_NE(shown, texts.end());
    EXPECT_NE(shown->find("120 BPM \u00b7 NO KEY"), std::string::npos);
  }
  EXPECT_TRUE(gui.drew_text("WAV \u00b7 UNSTRUCTURED NAME")) << "a line that fits stays whole";
}

TEST_F(ClipBrowser, AFolderThatIsAFileIsUnavailableUntilItCanBeScanned) {
  const fs::path not_a_folder = folder.write("clips");
  testing::ScopedExportDir broken(not_a_folder);
  run();
  EXPECT_TRUE(gui.drew_text("clip directory unavailable"));
  ASSERT_TRUE(state.clip_list.scan_error);
  EXPECT_FALSE(gui.drew_text("saved clips"));

  fs::remove(not_a_folder);
  gui.advance_time(1.0);
  run();
  EXPECT_FALSE(state.clip_list.scan_error);
  EXPECT_TRUE(gui.drew_text("saved clips"));
}

TEST_F(ClipBrowser, UnforcedScansComeAtMostOnceASecondAndRefScansAtOnce) {
  run();
  write_files({"a.wav"});
  gui.frames(20, ui);  // a third of a second
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 0"));
  gui.advance_time(1.0);
  frame();
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 1"));

  write_files({"b.wav"});
  click("REF");
  EXPECT_TRUE(gui.drew_text("CLIPS \u00b7 2"));
}

TEST_F(ClipBrowser, RenamingOntoAnExistingTitleKeepsTheFieldOpenAndEscapeCancels) {
  write_files({"kick.wav", "snare.wav"});
  run();
  retitle_first_row("kick", "snare");
  EXPECT_EQ(state.status, "rename failed: a clip with that name already exists");
  EXPECT_TRUE(state.status_is_error);
  ASSERT_TRUE(state.clip_list.rename);
  gui.frames(2, ui);
  EXPECT_TRUE(field_focused) << "the title field has the keyboard again";

  gui.tap(GuiKey::Escape);
  run();
  EXPECT_FALSE(state.clip_list.rename);
  EXPECT_TRUE(fs::exists(folder / "kick.wav"));
  EXPECT_TRUE(fs::exists(folder / "snare.wav"));
  EXPECT_EQ(all("\u25b6##preview").size(), 2u);
}

TEST_F(ClipBrowser, ARenamedPreviewKeepsPlayingUnderItsNewName) {
  write_files({"kick.wav"});
  run();
  click("\u25b6##preview");
  EXPECT_EQ(state.status, "previewing kick.wav \u00b7 0:00.1");
  ASSERT_EQ(state.clip_list.previewed_file, folder / "kick.wav");
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kAuditionId, 1.0));
  ASSERT_TRUE(shared.audition.load());
  shared.audition_position.store(100);  // the audio thread plays it
  run();
  EXPECT_TRUE(row_shows_stop());

  retitle_first_row("kick", "boom");
  EXPECT_EQ(state.status, "renamed kick.wav \u2192 boom.wav");
  EXPECT_EQ(state.clip_list.previewed_file, folder / "boom.wav");
  EXPECT_TRUE(row_shows_stop());

  host.calls->clear();
  click("\u25a0##preview");
  EXPECT_EQ(state.status, "preview stopped");
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kAuditionId, 0.0));
  EXPECT_FALSE(state.clip_list.previewed_file);
}

TEST_F(ClipBrowser, DeletingThePreviewedFileEndsThePreviewThroughAGesture) {
  for (const bool in_browser : {true, false}) {
    SCOPED_TRACE(in_browser ? "deleted in the browser" : "deleted by another program");
    write_files({"kick.wav"});
    gui.advance_time(1.0);
    run();
    click("\u25b6##preview");
    ASSERT_TRUE(state.clip_list.previewed_file);
    host.calls->clear();
    if (in_browser) {
      menu(0, "DELETE");
      EXPECT_EQ(state.status, "deleted kick.wav");
    } else {
      fs::remove(folder / "kick.wav");
      set_status(state, "unchanged");
      frame();
      EXPECT_TRUE(state.clip_list.previewed_file) << "not rescanned within the second";
      gui.advance_time(1.0);
      frame();
      EXPECT_EQ(state.status, "unchanged");
    }
    EXPECT_FALSE(fs::exists(folder / "kick.wav"));
    EXPECT_EQ(*host.calls, RecordingHost::gesture(kAuditionId, 0.0));
    EXPECT_FALSE(state.clip_list.previewed_file);
    EXPECT_TRUE(gui.drew_text("saved clips"));
  }
}

TEST_F(ClipBrowser, LoadInEditorStopsThePreviewAndInstallsTheFile) {
  write_files({"kick.wav"});
  run();
  click("\u25b6##preview");
  host.calls->clear();
  menu(0, "LOAD IN EDITOR");
  EXPECT_EQ(state.status, "loaded kick.wav for editing \u00b7 0:00.1");
  ASSERT_TRUE(state.clip);
  EXPECT_EQ(state.clip->frames, 4410u);
  EXPECT_EQ(state.library_path, folder / "kick.wav");
  EXPECT_FALSE(state.clip_list.previewed_file);
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kAuditionId, 0.0));

  folder.write("broken.wav", "not a wav");
  click("REF");
  click("\u25b6##preview", 0);  // newest first: the broken file
  EXPECT_TRUE(state.status_is_error);
  EXPECT_EQ(state.status.rfind("preview failed: ", 0), 0u) << state.status;
}

// LOAD IN EDITOR of files whose names carry no metadata, after one whose name did: each clip is
// named after its own file from take 0, so its first SAVE is take 001 of its own title, not the
// next take of the clip loaded before.
TEST_F(ClipBrowser, LoadingAFileWithoutMetadataNamesTheClipAfterItsFile) {
  const std::string cafe = "Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c";
  const std::string piano = "\uD53C\uC544\uB178 \uC5F0\uC2B5";
  write_files(
      {"Electric-Echo__other__one-shot__120bpm__no-key__001.wav", cafe + ".wav", piano + ".wav"});
  run();
  menu(0, "LOAD IN EDITOR");
  ASSERT_EQ(state.metadata.project, "Electric-Echo");
  menu(2, "LOAD IN EDITOR");
  EXPECT_EQ(state.status, "loaded " + piano + ".wav for editing \u00b7 0:00.1");
  EXPECT_EQ(state.metadata, (ClipMetadata{piano, 0, 0, 12, 0, 0}));
  click("SAVE");
  const std::string saved = piano + "__other__one-shot__120bpm__no-key__001.wav";
  EXPECT_EQ(state.status, "saved " + kovra::path_to_utf8(folder / saved));
  EXPECT_TRUE(fs::exists(folder / saved));

  gui.advance_time(1.0);
  run();  // the saved file leads the list now
  menu(2, "LOAD IN EDITOR");
  EXPECT_EQ(state.metadata, (ClipMetadata{cafe, 0, 0, 12, 0, 0}));
  const auto planned = save_clip_name(state, FrameSnapshot{});
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ(planned->name, cafe + "__other__one-shot__120bpm__no-key__001.wav");
}

TEST_F(ClipBrowser, OnlyTheFirstRowActionOfAFrameActs) {
  write_files({"kick.wav", "snare.wav"});
  run();
  menu(0, "RENAME TITLE");
  gui.frames(2, ui);
  ASSERT_TRUE(field_focused);
  // Pressing the second row's preview takes the focus from the first row's title field: the
  // first row cancels its rename in that frame, and the rows after it are not drawn, so the
  // press never reaches the second row.
  const ImVec2 preview = all("\u25b6##preview").at(0).rect.GetCenter();
  gui.move_to(preview.x, preview.y);
  frame();
  gui.press();
  frame();
  EXPECT_FALSE(state.clip_list.rename);
  EXPECT_TRUE(all("\u25b6##preview").empty()) << "no row after the acting one was drawn";
  gui.release();
  run();
  EXPECT_FALSE(state.clip_list.previewed_file);
  EXPECT_TRUE(host.calls->empty());
}

// Names in scripts the editor font lacks read right in the row, the status and the FILE line (the
// fallback font's glyphs are baked in the pass after they first appear); none is a replacement box.
TEST_F(ClipBrowser, ANameInAnyScriptReadsRightInTheRowTheStatusAndTheFileLine) {
  const std::string replacement = "\ufffd";
  write_files({"Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.wav", "\ub179\uc74c.wav"});
  run();
  EXPECT_TRUE(gui.drew_text("Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c"));
  EXPECT_TRUE(gui.drew_text("\ub179\uc74c"));
  click("\u25b6##preview", 0);
  EXPECT_EQ(state.status, "previewing Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.wav \u00b7 0:00.1");
  menu(0, "LOAD IN EDITOR");
  gui.frame(ui);
  EXPECT_TRUE(
      gui.drew_text_containing("loaded Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.wav for editing"));
  EXPECT_TRUE(gui.drew_text_containing("Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.wav"));
  for (const auto& text : gui.texts()) EXPECT_EQ(text.find(replacement), std::string::npos) << text;
}

TEST(ClipRowRange, CoversTheViewportAndStaysInsideTheList) {
  const struct {
    float top, bottom;
    std::size_t count;
    RowRange expected;
  } cases[] = {
      {0, 100, 0, {0, 0}},     {0, 100, 10, {0, 3}},     {60, 160, 10, {1, 5}},
      {400, 500, 10, {7, 10}}, {900, 1000, 10, {7, 10}}, {0, 100, 1, {0, 1}},
      {0, 5000, 3, {0, 3}},    {-20, 80, 10, {0, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip_row_range(c.top, c.bottom, 50.0f, c.count), c.expected)
        << c.top << ".." << c.bottom << " of " << c.count;
  }
}

// Info lines too long for a row keep tempo, key and take whole and shorten the type and form
// instead, at the scales the editor is used at.
TEST_F(ClipBrowser, ShortenedInfoLinesKeepTempoKeyAndTakeWhole) {
  write_files({"Amber-Wave__percussion__one-shot__123.45bpm__F#-minor__007.wav",
               "Deep-Echo__full-mix__loop__95.5bpm__no-key__012.wav",
               "x__drums__loop__120bpm__C-major__003.wav",
               "y__fx__loop__120bpm__A#-double-harmonic-major__004.wav"});
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    gui.set_scale(scale);
    gui.advance_time(1.0);
    run();
    for (const char* kept :
         {"123.45 BPM \u00b7 F# Minor \u00b7 #007", "95.5 BPM \u00b7 NO KEY \u00b7 #012",
          "120 BPM \u00b7 C Major \u00b7 #003"}) {
      EXPECT_TRUE(gui.drew_text_containing(kept)) << kept;
    }
    // Beside tempo and take, a key this long is the one part shortened.
    EXPECT_TRUE(gui.drew_text_containing("120 BPM \u00b7 A# Double"));
    EXPECT_TRUE(gui.drew_text_containing("\u2026 \u00b7 #004"));
  }
}

// The hover text of SEARCH (and of its clear button) opens above the field, over the heading,
// not over the first result.
TEST_F(ClipBrowser, SearchHoverTextsCoverNoResult) {
  write_files({"kick.wav", "snare.wav"});
  run();
  click("##clip_search");
  gui.type("a");
  run();
  // The first row: its frame from the preview button across the browser.
  const auto first_row = all("\u25b6##preview");
  ASSERT_FALSE(first_row.empty());
  const ImRect row(first_row[0].rect.Min.x - 4.0f, first_row[0].rect.Min.y - 10.0f, 1040.0f,
                   first_row[0].rect.Max.y + 10.0f);
  for (const char* label : {"##clip_search", "\u00d7##clear_search"}) {
    SCOPED_TRACE(label);
    const auto items = all(label);
    ASSERT_FALSE(items.empty());
    gui.move_to(items[0].rect.GetCenter().x, items[0].rect.GetCenter().y);
    gui.frames(5, ui);
    std::optional<ImRect> tooltip;
    for (const ImGuiWindow* window : gui.context().imgui()->Windows) {
      if (window->Active && (window->Flags & ImGuiWindowFlags_Tooltip) != 0)
        tooltip = window->Rect();
    }
    ASSERT_TRUE(tooltip) << "the hover text is shown";
    EXPECT_FALSE(tooltip->Overlaps(row)) << "the hover text covers the first result";
    EXPECT_GE(tooltip->Min.y, 0.0f);
  }
}

// While a drop-down list is open a click elsewhere only closes it; a click on SEARCH then still
// gives SEARCH the keyboard, so "demo " is typed into it (and not to the window's transport).
// Escape closes a list.
TEST_F(ClipBrowser, AClickOnSearchThatClosesAListStillTypesIntoSearch) {
  run();
  const float combo_x = 1030.0f - 232.0f + 30.0f;  // the header's BUFFER LENGTH list
  const float header_y = 5.0f + 37.0f / 2.0f;
  gui.click(combo_x, header_y);
  run();
  ASSERT_TRUE(gui.item("10 min")) << "the list is open";
  EXPECT_TRUE(gui.last_paint().popup_open);
  click("##clip_search");
  gui.type("demo ");
  run();
  EXPECT_EQ(state.clip_list.search, "demo ");
  EXPECT_TRUE(field_focused);
  EXPECT_FALSE(gui.last_paint().popup_open);

  gui.click(combo_x, header_y);
  run();
  EXPECT_TRUE(gui.last_paint().popup_open);
  EXPECT_FALSE(field_focused);
  gui.tap(GuiKey::Escape);
  run();
  EXPECT_FALSE(gui.last_paint().popup_open) << "Escape closed the list";
  EXPECT_FALSE(gui.item("10 min"));
  EXPECT_EQ(*host.calls, std::vector<HostCall>{}) << "nothing was chosen";
}

// A title typed longer than a file name can hold is refused as it is typed, with the reason.
TEST_F(ClipBrowser, ATitleTooLongForAFileNameIsRefusedWhereItIsTyped) {
  write_files({"kick.wav"});
  run();
  menu(0, "RENAME TITLE");
  ASSERT_TRUE(state.clip_list.rename);
  run();  // the title field takes the keyboard
  ASSERT_TRUE(field_focused);
  gui.type(std::string(300, 'x'));
  run();
  ASSERT_TRUE(state.clip_list.rename);
  EXPECT_LE(state.clip_list.rename->title.size(), kMaxClipTitleBytes);
  EXPECT_TRUE(state.status_is_error);
  EXPECT_EQ(state.status, "title too long: at most 180 bytes");
  EXPECT_GE(state.clip_list.rename->title.size(), 4u) << "what was there stays";
  gui.tap(GuiKey::Escape);
  run();
  EXPECT_FALSE(state.clip_list.rename);
  EXPECT_TRUE(fs::exists(folder.path() / "kick.wav"));
}

// A file name with a line feed or ESC (possible on Linux) reads as one line in its row and in
// the status line, the control characters shown escaped.
TEST_F(ClipBrowser, AFileNameWithControlCharactersStaysOneLine) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names hold no control characters";
#endif
  write_files({"bad\nname\x1b[2J.wav"});
  run();
  EXPECT_TRUE(gui.drew_text("bad\\nname\\u{1b}[2J"));
  menu(0, "LOAD IN EDITOR");
  EXPECT_EQ(state.status.rfind("loaded bad\nname\x1b[2J.wav", 0), 0u)
      << "the status keeps the name";
  EXPECT_TRUE(gui.drew_text_containing("loaded bad\\nname\\u{1b}[2J.wav for editing"));
}

}  // namespace
}  // namespace quorvane
