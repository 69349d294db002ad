// Export, save and drag-out actions through the real clip, WAV and folder code, in a private
// export folder.
#include "src/ui/actions/export_actions.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "src/clip_naming.hpp"
#include "src/export/byte_stream.hpp"
#include "src/export/wav.hpp"
#include "src/plugin.hpp"
#include "src/ui/actions/clip_reads.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/panels/clip_rows.hpp"
#include "src/ui/panels/effect_strip.hpp"
#include "tests/recorder/recorder_fixture.hpp"
#include "tests/support/drag_out_status.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/utf8_paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using kovra::gui::testing::GuiHarness;

// Sorted so that listings compare equal whatever order the directory returns.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads the whole file through a string stream, for byte-for-byte comparison between saves.
std::vector<char> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  const std::string text = out.str();
  return {text.begin(), text.end()};
}

// Records a failure when opening or parsing fails, then returns a default WavFormat in that case.
WavFormat format_of(const fs::path& path) {
  auto source = FileSource::open(path);
  EXPECT_TRUE(source.ok());
  auto layout = parse_wav(*source);
  EXPECT_TRUE(layout.ok());
  return layout.ok() ? layout->format : WavFormat{};
}

#if !defined(_WIN32)
// Children of this process that have exited but were not collected.
int zombie_children() {
  int zombies = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The process name in stat sits in parentheses and may itself contain spaces or ')', so fields
    // are read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // After the name come the state letter and the parent pid; a 'Z' child of this process has
    // exited without being collected.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() &&
        state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}
#endif

class ExportActions : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 4096).ok());
    // Two seconds of a ramp that names each frame.
    for (int block = 0; block < 24; ++block) {
      test::ChunkIo io(2, 2, 4000);
      for (std::size_t i = 0; i < 4000; ++i) {
        // Frame n carries n / 200000 on the left and its negative on the right; 24 blocks of 4000
        // give 96000 frames, two seconds at 48000 Hz.
        const float v = static_cast<float>(block * 4000 + static_cast<int>(i)) / 200000.0f;
        io.in[0][i] = v;
        io.in[1][i] = -v;
      }
      host.process(*plugin, io);
    }
  }
  // Reads the shared state that the processed blocks left behind.
  FrameSnapshot snapshot() const { return take_frame_snapshot(*plugin->params->shared); }

  // One pass with the EXPORT section at a known place.
  void section() {
    const FrameSnapshot snap = snapshot();
    // A fixed 200-point window at the origin keeps the section's item positions the same in every
    // frame.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    export_section(
        state, snap, [] { return std::string("drag"); }, [] { return std::string("save"); });
    ImGui::End();
  }
  ImVec2 centre_of(const char* label) {
    // One frame is drawn first so the harness knows the items' rectangles.
    gui.frame([&] { section(); });
    const auto item = gui.item(label);
    EXPECT_TRUE(item) << label;
    return item ? item->rect.GetCenter() : ImVec2(-1, -1);
  }
  // A drag fed one pointer step per frame, as a real pointer arrives.
  void drag_from(const char* label) {
    const ImVec2 c = centre_of(label);
    gui.move_to(c.x, c.y);
    gui.press();
    gui.frame([&] { section(); });
    // Moves of 5, 10 and 20 points, each on its own frame, so the held button registers as a drag.
    for (float dx : {5.0f, 10.0f, 20.0f}) {
      gui.move_to(c.x + dx, c.y);
      gui.frame([&] { section(); });
    }
    gui.release();
    gui.run_until_idle([&] { section(); });
  }
  void click(const char* label) {
    const ImVec2 c = centre_of(label);
    gui.click(c.x, c.y);
    gui.run_until_idle([&] { section(); });
  }

  // Members are built in this order: the folder exists before the environment variable points
  // exports at it, and the plugin before open_editor_state reads its params.
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host host;
  EditorState state = open_editor_state(plugin->params);
  GuiHarness gui;
};

TEST_F(ExportActions, EditSelectionExportsExactlyThoseFramesWithTheSourceRangeShifted) {
  // The fourth ramp_clip argument places the clip in the source, so selection 100..250 maps to
  // source frames 5100..5250.
  install_clip(state, testing::ramp_clip(1000, 2, 48000, 5000));
  state.edit_selection = FrameRange{100, 250};
  const auto range = export_clip_range(state, snapshot());
  ASSERT_TRUE(range);
  EXPECT_EQ(range->frames, 150u);
  EXPECT_EQ(range->source_start, 5100u);
  EXPECT_EQ(range->source_end, 5250u);
  EXPECT_EQ(range->samples, testing::frames_of(*state.clip, 100, 250));

  // A selection wholly past the end exports nothing.
  state.edit_selection = FrameRange{1200, 1300};
  // 1200..1300 lies past the clip's 1000 frames, so there is no range to export.
  EXPECT_FALSE(export_clip_range(state, snapshot()));

  // Without a clip: the source selection, rendered from the ring.
  state = open_editor_state(plugin->params);
  state.source_selection = SourceRange{48000, 48100};
  const auto source = export_clip_range(state, snapshot());
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frames, 100u);
  EXPECT_EQ(source->source_start, 48000u);
  // Frame 48000 gives 48000 / 200000 = 0.24 left and −0.24 right; samples are interleaved, so
  // index 1 is the first frame's right channel.
  EXPECT_FLOAT_EQ(source->samples[0], 48000.0f / 200000.0f);
  EXPECT_FLOAT_EQ(source->samples[1], -48000.0f / 200000.0f);
}

TEST_F(ExportActions, NothingToExportSaysSoAndWritesNothing) {
  click("SAVE");
  EXPECT_EQ(state.status, "nothing to save");
  // An empty export is reported as an error status.
  EXPECT_TRUE(state.status_is_error);

  drag_from("DRAG WAV");
  EXPECT_EQ(state.status, "nothing to drag");

  // Without a source selection the drag-out stops before writing, so the folder stays empty.
  drag_source_selection_out(state, snapshot());
  EXPECT_EQ(state.status, "select source audio first");
  EXPECT_TRUE(files_in(folder.path()).empty());
}

TEST_F(ExportActions, SaveWithoutAClipWritesATimeStampedFileOfTheSourceSelection) {
  state.source_selection = SourceRange{1000, 5800};
  click("SAVE");
  const auto files = files_in(folder.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(state.status, "saved " + files[0].string());
  EXPECT_FALSE(state.status_is_error);
  // Without a clip the file gets this prefix and a time stamp instead of a metadata name.
  EXPECT_EQ(files[0].filename().string().rfind("quorvane-recorder_", 0), 0u);
  auto read = read_wav_clip(files[0], 48000);
  ASSERT_TRUE(read.ok());
  // 5800 − 1000 = 4800 frames.
  EXPECT_EQ(read->frames, 4800u);
  // The save asks the clip list to rescan so that the new file appears in it.
  EXPECT_TRUE(state.clip_list_rescan_requested);
}

TEST_F(ExportActions, DragOutsWriteTheFileThenReportTheDrag) {
  state.source_selection = SourceRange{0, 480};
  drag_source_selection_out(state, snapshot());
  ASSERT_EQ(files_in(folder.path()).size(), 1u);
  EXPECT_EQ(state.status, testing::drag_out_status(files_in(folder.path())[0]));
  // The status is an error only where there is no native drag-out; the file is written either way.
  EXPECT_EQ(state.status_is_error, !testing::kNativeDragOut);

  // DRAG WAV with a clip loaded saves exactly as SAVE does, under the metadata name.
  install_clip(state, testing::ramp_clip(300));
  state.metadata.project = "Deep-Echo";
  drag_from("DRAG WAV");
  EXPECT_TRUE(fs::exists(folder / "Deep-Echo__other__one-shot__120bpm__no-key__001.wav"));
  // The drag also makes this file the clip's library file.
  EXPECT_EQ(state.library_path, folder / "Deep-Echo__other__one-shot__120bpm__no-key__001.wav");
  EXPECT_EQ(state.status, testing::drag_out_status(*state.library_path));
}

// A 16-bit library file, loaded as LOAD IN EDITOR loads it.
void load_library_file(EditorState& state, const fs::path& library) {
  {
    VectorSink sink;
    const std::vector<float> samples(2000, 0.25f);
    // 2000 samples of 0.25, written as two-channel 16-bit integer WAV, make a 1000-frame file.
    ASSERT_TRUE(
        write_wav_in_source_format(sink, samples, {2, 48000, 16, WavSampleFormat::Int}).ok());
    // The temporary ofstream closes at the end of this statement, inside the block, before the
    // file is read back.
    std::ofstream(library, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.bytes().data()),
               static_cast<std::streamsize>(sink.bytes().size()));
  }
  auto clip = read_wav_clip(library, 48000);
  ASSERT_TRUE(clip.ok());
  install_clip(state, std::move(*clip));
  // The clip's metadata comes from the library file name before library_path is set.
  apply_name_metadata(state, library);
  state.library_path = library;
}

// Names the parser reads in other spellings than the ones written (lower-case key, a tempo with
// decimals, upper-case words) are the same file: saving rewrites it under its own spelling.
TEST_F(ExportActions, SavingTwiceRewritesTheLibraryFileInItsOwnFormat) {
  for (const char* name : {"Amber-Wave__drums__loop__120bpm__F#-minor__007.wav",
                           "Amber-Wave__drums__loop__120bpm__f#-minor__007.wav",
                           "Amber-Wave__DRUMS__Loop__120.00BPM__F#-MINOR__007.wav"}) {
    SCOPED_TRACE(name);
    const fs::path library = folder / name;
    load_library_file(state, library);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      // Round 0 stores 0 and round 1 stores 0.5, which 16-bit storage holds exactly, so the
      // read-back below can compare exactly.
      state.clip->samples[0] = 0.5f * static_cast<float>(round);  // an edit
      EXPECT_EQ(export_tooltips(state, snapshot()).save,
                "Save the bottom clip or selected range as:\n" + std::string(name));
      click("SAVE");
      EXPECT_EQ(state.status, "saved " + library.string());
      // The save rewrites the file in place: only it is in the folder, still 16-bit integer, with
      // take 7 taken from the name.
      EXPECT_EQ(files_in(folder.path()), std::vector<fs::path>{library});
      EXPECT_EQ(format_of(library), (WavFormat{2, 48000, 16, WavSampleFormat::Int}));
      EXPECT_EQ(state.metadata.take, 7u);
      EXPECT_EQ(state.library_path, library);
    }
    auto back = read_wav_clip(library, 48000);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->samples[0], 0.5f);

    // Deleted outside the program: the next save creates it again under the same name, as
    // 32-bit float.
    fs::remove(library);
    // With the library file gone, the same name is written again.
    click("SAVE");
    EXPECT_EQ(state.status, "saved " + library.string());
    EXPECT_EQ(format_of(library).sample_format, WavSampleFormat::Float);
    // Removing the file leaves the folder empty for the next spelling.
    fs::remove(library);
  }
}

// The hover text of SAVE names the file the save then writes, whichever rule picks it.
TEST_F(ExportActions, TheSaveHoverTextNamesTheFileTheSaveWrites) {
  // The library file is take 3; take 4 already exists on disk, written only by name.
  const fs::path library = folder / "Amber-Wave__drums__loop__120bpm__c-major__003.wav";
  load_library_file(state, library);
  folder.write("Amber-Wave__drums__loop__120bpm__C-major__004.wav");  // a later take
  const struct {
    const char* what;
    std::optional<FrameRange> selection;
  } cases[] = {
      {"a selection: a new take past the taken ones", FrameRange{100, 200}},
      {"the whole clip: the library file", std::nullopt},
      {"a second selection: the next new take", FrameRange{0, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.edit_selection = c.selection;
    const std::string tooltip = export_tooltips(state, snapshot()).save;
    const std::string prefix = "Save the bottom clip or selected range as:\n";
    ASSERT_EQ(tooltip.rfind(prefix, 0), 0u) << tooltip;
    click("SAVE");
    // The expected path is rebuilt from the hover text minus its prefix, so the hover and the save
    // must name the same file.
    EXPECT_EQ(state.status, "saved " + (folder / tooltip.substr(prefix.size())).string());
  }
  EXPECT_EQ(files_in(folder.path()).size(), 4u) << "the library file, take 4 and two new takes";
}

TEST_F(ExportActions, SavingAnEditSelectionNeverOverwritesTheLibraryFile) {
  install_clip(state, testing::ramp_clip(1000));
  state.metadata.project = "Jade-Orbit";
  // The first whole-clip save writes take 001 and makes it the library file.
  click("SAVE");
  const fs::path library = folder / "Jade-Orbit__other__one-shot__120bpm__no-key__001.wav";
  ASSERT_EQ(state.library_path, library);
  const auto whole = bytes_of(library);

  state.edit_selection = FrameRange{100, 200};
  click("SAVE");
  const fs::path part = folder / "Jade-Orbit__other__one-shot__120bpm__no-key__002.wav";
  // The selection goes to the next take, 002.
  EXPECT_EQ(state.status, "saved " + part.string());
  EXPECT_EQ(bytes_of(library), whole) << "the library file keeps the whole clip";
  auto saved = read_wav_clip(part, 48000);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->frames, 100u);
  EXPECT_EQ(state.library_path, library);
  // Saving a selection leaves metadata.take at 1 and library_path on the whole-clip file.
  EXPECT_EQ(state.metadata.take, 1u);

  // The whole clip again: the library file is rewritten, no third file.
  state.edit_selection.reset();
  state.clip->samples[0] = 0.75f;
  click("SAVE");
  EXPECT_EQ(state.status, "saved " + library.string());
  EXPECT_EQ(files_in(folder.path()).size(), 2u);
  // With the selection cleared, the edited clip rewrites the library file: still two files, and
  // its bytes change.
  EXPECT_NE(bytes_of(library), whole);
}

TEST_F(ExportActions, NameFollowsTheHostTempoOnlyWhenItIsValid) {
  install_clip(state, testing::ramp_clip(100));
  state.metadata.project = "Frost-Field";
  state.grid.manual_bpm = 93.5;
  FrameSnapshot snap = snapshot();
  snap.tempo_bpm = 140.0;
  snap.musical_valid = false;
  // The host's 140 is used only with a valid musical grid; TempoSource::Time also falls back to
  // the manual 93.5 while the host tempo is valid.
  EXPECT_EQ(naming_tempo(state, snap), 93.5);
  snap.musical_valid = true;
  EXPECT_EQ(naming_tempo(state, snap), 140.0);
  state.grid.tempo_source = TempoSource::Time;
  EXPECT_EQ(naming_tempo(state, snap), 93.5);
}

// The Linux file manager, started through PATH; the Windows one is a fixed program.
#if !defined(_WIN32)
TEST_F(ExportActions, DirStartsTheFileManagerWithoutWaitingAndLeavesNoZombie) {
  // A stand-in file manager that records its arguments and stays open until the test lets it go
  // (or ten seconds pass), then says it has ended.
  testing::TempFolder bin;
  // The script reports its arguments through log, waits for release to appear, and creates ended
  // when it stops.
  const fs::path log = bin / "args";
  const fs::path release = bin / "release";
  const fs::path ended = bin / "ended";
  // It writes its arguments to a temporary file and renames it, so the test never reads a
  // half-written list. It then polls for the release file every 0.05 s, up to 200 times.
  const fs::path script =
      bin.write("xdg-open",
                "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log.string() + ".tmp'\nmv '" + log.string() +
                    ".tmp' '" + log.string() + "'\ni=0\nwhile [ ! -e '" + release.string() +
                    "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\ntouch '" +
                    ended.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  // Polls every 10 ms, up to 1000 times, and returns whether or not the condition came true.
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  {
    // The script's folder comes first on PATH, then the system folders; the old PATH returns when
    // the scope ends.
    testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    click("DIR");
  }
  EXPECT_EQ(state.status, folder.path().string());
  EXPECT_FALSE(state.status_is_error);
  wait_for([&] { return fs::exists(log); });
  std::ifstream in(log);
  std::string args;
  std::getline(in, args);
  // Each argument is followed by '|', so exactly one argument was passed: the export folder.
  EXPECT_EQ(args, folder.path().string() + "|");
  EXPECT_FALSE(fs::exists(ended)) << "the editor waited for the file manager";
  // Once it ends, its exit is collected.
  bin.write("release", "");
  wait_for([&] { return fs::exists(ended); });
  // Waits until the exited child has been collected, so no zombie of this process is left.
  wait_for([] { return zombie_children() == 0; });
  EXPECT_EQ(zombie_children(), 0);

  // No file manager at all: silent, and the status still names the folder. (The spawn fails
  // here in the editor's process, so there is no child to collect.)
  testing::TempFolder empty;
  {
    testing::ScopedEnv path("PATH", empty.path().string());
    // The status is cleared first, so the check below shows that this click set it.
    set_status(state, "");
    click("DIR");
  }
  EXPECT_EQ(state.status, folder.path().string());
  EXPECT_FALSE(state.status_is_error);
}
#endif

TEST(PathDisplayName, LastComponentOrWholePathWithInvalidBytesReplaced) {
  EXPECT_EQ(path_display_name("/tmp/x/take.wav"), "take.wav");
  // The root has no last component, so the whole path is returned.
  EXPECT_EQ(path_display_name("/"), "/");
  // The invalid byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(path_display_name(testing::u8path("/tmp/a\xff.wav")), "a\xEF\xBF\xBD.wav");
  EXPECT_EQ(path_display_name(testing::u8path("/tmp/Caf\u00e9 \u65e5\u672c.wav")),
            "Caf\u00e9 \u65e5\u672c.wav");
}

}  // namespace
}  // namespace quorvane
