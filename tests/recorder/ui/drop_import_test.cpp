// ctest-labels: unit asan
// Files dropped on the clip editor in the whole editor frame, in a real GUI context without a GPU,
// with real WAV files in a temporary folder and the file work on the real task pool: the hover
// overlay, which file of a drop is imported, drops refused or ignored, the metadata a file brings,
// and writing the edited clip back over the imported file.
#include "src/ui/actions/drop_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_bytes.hpp"
#include "platform/files/path_text.hpp"
#include "src/dsp/gain.hpp"
#include "src/dsp/recorder.hpp"
#include "src/export/byte_stream.hpp"
#include "src/params.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using kovra::gui::GuiKey;

// A point inside the clip editor's view at 1040 x 600, and one over the clip browser.
constexpr float kViewX = 400.0f, kViewY = 450.0f;
constexpr float kBrowserX = 930.0f, kBrowserY = 400.0f;

class DropImport : public ::testing::Test, public testing::EditorRig {
 protected:
  void SetUp() override {
    shared.sample_rate.store(48000);
    use_editor_jobs();
  }
  // Frames until the input is taken, then until a file job it started has ended.
  void run() {
    gui.run_until_idle(ui);
    finish_editor_job(ui);
  }
  void drop_at(float x, float y, std::vector<std::string> files) {
    gui.move_to(x, y);
    run();
    std::vector<std::string> paths;
    for (const auto& name : files) paths.push_back(kovra::path_to_utf8(folder / name));
    gui.drop(std::move(paths));
    run();
  }
  void import_b_wav(std::uint16_t channels = 1) {
    testing::write_test_wav(folder / "B.WAV", 44100, channels, 44100, 16);
    drop_at(kViewX, kViewY, {"B.WAV"});
    ASSERT_EQ(state.imported_path, folder / "B.WAV") << state.status;
  }
  void open_dialog() {
    const auto button = gui.item("SAVE FILE");
    ASSERT_TRUE(button);
    gui.click(button->rect.GetCenter().x, button->rect.GetCenter().y);
    run();
    ASSERT_TRUE(state.overwrite_dialog_open);
    ASSERT_TRUE(gui.drew_text("Overwrite original WAV?"));
  }
  void click_item(const char* label) {
    const auto item = gui.item(label);
    ASSERT_TRUE(item) << label;
    gui.click(item->rect.GetCenter().x, item->rect.GetCenter().y);
    run();
  }

  testing::TempFolder folder;
  std::function<void()> ui = [this] { editor_update(state, context); };
};

TEST_F(DropImport, HoveringFilesShowsWhetherTheDropWouldBeTaken) {
  const struct {
    std::vector<std::string> files;
    const char* shows;
    const char* hides;
  } cases[] = {
      {{"/x/a.txt", "/x/B.WAV"}, "DROP WAV TO EDIT", "WAV FILES ONLY"},
      {{"/x/a.txt"}, "WAV FILES ONLY", "DROP WAV TO EDIT"},
      // Named like a WAV file but with no stem: the import would refuse it, so no invitation.
      {{"/x/.wav", "/x/take.wave"}, "WAV FILES ONLY", "DROP WAV TO EDIT"},
  };
  gui.move_to(kViewX, kViewY);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    gui.hovered_files = c.files;
    run();
    EXPECT_TRUE(gui.drew_text(c.shows));
    EXPECT_FALSE(gui.drew_text(c.hides));
  }
  gui.move_to(kBrowserX, kBrowserY);
  run();
  EXPECT_FALSE(gui.drew_text("DROP WAV TO EDIT")) << "not over the view";
  gui.hovered_files.clear();
  gui.move_to(kViewX, kViewY);
  run();
  EXPECT_FALSE(gui.drew_text("WAV FILES ONLY"));
}

TEST_F(DropImport, AMixedDropImportsOnlyItsFirstWavFile) {
  folder.write("a.txt", "text");
  testing::write_test_wav(folder / "B.WAV", 44100, 1, 44100, 16);
  testing::write_test_wav(folder / "c.wav", 100, 1, 44100, 16);
  install_clip(state, testing::ramp_clip(10));
  state.overwrite_dialog_open = true;
  drop_at(kViewX, kViewY, {"a.txt", "B.WAV", "c.wav"});
  EXPECT_EQ(state.status, "imported B.WAV \u00b7 0:01.0");
  EXPECT_FALSE(state.status_is_error);
  EXPECT_EQ(state.imported_path, folder / "B.WAV");
  ASSERT_TRUE(state.clip);
  EXPECT_EQ(state.clip->frames, 48000u) << "read at the host's rate";
  EXPECT_FALSE(state.overwrite_dialog_open) << "the new clip closed the dialog";
  EXPECT_TRUE(gui.drew_text("SAVE FILE"));
  EXPECT_TRUE(gui.drew_text_containing(
      ("FILE \u00b7 " + kovra::path_to_utf8(folder / "B.WAV")).substr(0, 20)));
}

// A file whose name carries no metadata, dropped after one whose name did: the new clip is named
// after its own file, from take 0, with the default type, form and key and the host's tempo, so
// SAVE does not file it as the next take of the earlier song.
TEST_F(DropImport, AFileWithoutMetadataBringsItsOwnTitleNotTheEarlierClips) {
  const std::string earlier = "Electric-Echo__drums__loop__95bpm__F#-minor__004.wav";
  const std::string plain = "\uD53C\uC544\uB178 \uC5F0\uC2B5.wav";
  testing::write_test_wav(folder / earlier, 4410);
  testing::write_test_wav(folder / plain, 4410);
  drop_at(kViewX, kViewY, {earlier});
  ASSERT_EQ(state.metadata, (ClipMetadata{"Electric-Echo", 4, 1, 6, 2, 1}));
  ASSERT_EQ(state.grid.tempo_source, TempoSource::Manual);

  drop_at(kViewX, kViewY, {plain});
  EXPECT_EQ(state.metadata, (ClipMetadata{"\uD53C\uC544\uB178 \uC5F0\uC2B5", 0, 0, 12, 0, 0}));
  EXPECT_EQ(state.grid, ClipGrid{});
  const auto planned = save_clip_name(state, FrameSnapshot{});
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ(planned->name,
            "\uD53C\uC544\uB178 \uC5F0\uC2B5__other__one-shot__120bpm__no-key__001.wav");
}

// A float file's NaN and infinite samples come in as silence, and the status says how many.
TEST_F(DropImport, NonFiniteSamplesAreImportedAsSilenceAndCounted) {
  ClipBuffer clip = testing::ramp_clip(48000, 1);
  for (std::size_t i = 0; i < 1200; ++i) clip.samples[i] = std::nanf("");
  for (std::size_t i = 1200; i < 3600; ++i) clip.samples[i] = -INFINITY;
  VectorSink sink;
  ASSERT_TRUE(write_float_wav(sink, clip).ok());
  const auto& b = sink.bytes();
  folder.write("nan.wav", std::string(reinterpret_cast<const char*>(b.data()), b.size()));
  drop_at(kViewX, kViewY, {"nan.wav"});
  EXPECT_EQ(state.status,
            "imported nan.wav \u00b7 0:01.0 \u00b7 3600 NaN/Inf samples replaced with 0");
  ASSERT_TRUE(state.clip);
  EXPECT_TRUE(std::all_of(state.clip->samples.begin(), state.clip->samples.end(),
                          [](float x) { return std::isfinite(x); }));
  EXPECT_EQ(state.clip->samples[3600], 3600.0f);
}

TEST_F(DropImport, DropsWithoutAWavFileOrBesideTheViewChangeNothing) {
  folder.write("a.txt", "text");
  testing::write_test_wav(folder / "B.WAV", 100, 1, 44100, 16);
  drop_at(kViewX, kViewY, {"a.txt", "b.aiff"});
  EXPECT_EQ(state.status, "drop a mono or stereo WAV file");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.clip);
  EXPECT_FALSE(state.imported_path);

  set_status(state, "");
  drop_at(kBrowserX, kBrowserY, {"B.WAV"});
  EXPECT_EQ(state.status, "");
  EXPECT_FALSE(state.clip);

  folder.write("bad.wav", "RIFF");
  drop_at(kViewX, kViewY, {"bad.wav"});
  EXPECT_EQ(state.status.rfind("WAV import failed: ", 0), 0u) << state.status;
  EXPECT_FALSE(state.clip);
}

TEST_F(DropImport, OverwriteKeepsTheImportedFilesFormatAndRate) {
  import_b_wav();
  const auto original = read_wav_clip(folder / "B.WAV", 0).value();
  ASSERT_EQ(apply_gain(*state.clip, std::nullopt, PastFullScale::Keep, -6.0f).status,
            GainStatus::Applied);
  const std::vector<float> edited = state.clip->samples;
  open_dialog();
  click_item("OVERWRITE");
  EXPECT_EQ(state.status, "saved " + kovra::path_to_utf8(folder / "B.WAV"));
  EXPECT_FALSE(state.status_is_error);
  EXPECT_FALSE(state.overwrite_dialog_open);
  const auto format = testing::wav_format_of(folder / "B.WAV");
  ASSERT_TRUE(format);
  EXPECT_EQ(*format, (WavFormat{1, 44100, 16, WavSampleFormat::Int}));
  auto back = read_wav_clip(folder / "B.WAV", 0);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->frames, 44100u);
  // The file holds the edit: the source's tone 6 dB down, at the source's rate.
  const float gain = std::pow(10.0f, -6.0f / 20.0f);
  float worst = 0.0f;
  for (std::size_t i = 0; i < back->samples.size(); ++i) {
    worst = std::max(worst, std::fabs(back->samples[i] - gain * original.samples[i]));
  }
  EXPECT_LT(worst, 1e-3f);
  EXPECT_EQ(state.clip->samples, edited) << "the loaded clip is left as it was";
  EXPECT_EQ(state.imported_path, folder / "B.WAV");
}

TEST_F(DropImport, AStereoClipOverAMonoSourceIsRefusedWithoutLeftovers) {
  import_b_wav(1);
  state.clip = std::make_shared<ClipBuffer>(testing::ramp_clip(48000, 2));
  open_dialog();
  click_item("OVERWRITE");
  EXPECT_EQ(state.status, "save failed: edited audio no longer matches the source channel count");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.overwrite_dialog_open);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(kovra::path_to_utf8(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"B.WAV"});
  EXPECT_EQ(testing::wav_format_of(folder / "B.WAV")->channels, 1);
}

TEST_F(DropImport, ADropWhileTheDialogIsOpenInstallsTheNewClipAndClosesTheDialog) {
  import_b_wav();
  open_dialog();
  testing::write_test_wav(folder / "next.wav", 4410, 2, 44100, 24);
  drop_at(kViewX, kViewY, {"next.wav"});
  EXPECT_EQ(state.imported_path, folder / "next.wav");
  EXPECT_FALSE(state.overwrite_dialog_open);
  EXPECT_FALSE(gui.drew_text("Overwrite original WAV?"));
  open_dialog();  // the editor takes the pointer again: no dialog is left in the way
}

TEST_F(DropImport, TheDialogClosesWithoutWritingOnEscapeCancelOrAClickBeside) {
  import_b_wav();
  const auto before = kovra::read_file_bytes(kovra::path_to_utf8(folder / "B.WAV"), 1 << 20);
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(apply_gain(*state.clip, std::nullopt, PastFullScale::Keep, -6.0f).status,
            GainStatus::Applied);
  for (const char* how : {"escape", "cancel", "beside"}) {
    SCOPED_TRACE(how);
    open_dialog();
    if (std::string(how) == "escape") {
      gui.tap(GuiKey::Escape);
      run();
    } else if (std::string(how) == "cancel") {
      click_item("CANCEL");
    } else {
      gui.click(20.0f, 580.0f);
      run();
    }
    EXPECT_FALSE(state.overwrite_dialog_open);
    EXPECT_FALSE(gui.drew_text("Overwrite original WAV?"));
    EXPECT_EQ(kovra::read_file_bytes(kovra::path_to_utf8(folder / "B.WAV"), 1 << 20).value(),
              before.value());
  }
}

// A dropped file whose name holds characters the editor font lacks reads right in the status, the
// FILE line and the overwrite dialog: no replacement box anywhere.
TEST_F(DropImport, ANameInAnyScriptReadsRightInTheStatusTheFileLineAndTheDialog) {
  const std::string name = "Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c.wav";
  testing::write_test_wav(folder / name, 44100, 1, 44100, 16);
  drop_at(kViewX, kViewY, {name});
  ASSERT_EQ(state.imported_path, folder / name) << state.status;
  EXPECT_TRUE(gui.drew_text("imported " + name + " \u00b7 0:01.0"));
  EXPECT_TRUE(gui.drew_text("FILE \u00b7 " + kovra::path_to_utf8(folder / name)));
  open_dialog();
  EXPECT_TRUE(gui.drew_text(kovra::path_to_utf8(folder / name)));
  for (const auto& text : gui.texts()) EXPECT_EQ(text.find("\ufffd"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane
