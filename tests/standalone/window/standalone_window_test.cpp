// The standalone window's handler without a window system: the shortcut and computer-keyboard
// table, size hints, the editor's size following the window and the editor's resize requests,
// centring, the title text, and a close request that lets a save being written finish.
#include "kovra-standalone/src/window/standalone_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/window/computer_keys.hpp"
#include "kovra-standalone/src/window/editor_placement.hpp"
#include "kovra-standalone/src/window/window_title.hpp"
#include "platform/files/path_text.hpp"
#include "platform/process/process.hpp"
#include "src/export/staged_file.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra::standalone {
namespace {

using window::Key;

struct FakeEditor final : Editor {
  std::vector<EditorSize> sizes;
  bool resizable = true;
  EditorSize editor_size() const override { return {1040, 600}; }
  void open_editor_window(ParentWindow, EditorContext) override {}
  void close_editor() override {}
  bool editor_set_size(std::uint32_t w, std::uint32_t h) override {
    sizes.push_back({w, h});
    return true;
  }
  bool editor_can_resize() const override { return resizable; }
  EditorSize editor_min_size() const override { return {820, 473}; }
  EditorSize editor_max_size() const override { return {1920, 1280}; }
  std::optional<EditorSize> editor_aspect_ratio() const override { return EditorSize{1040, 600}; }
  // Returns `typing`. The handler asks this to decide whether plain typing keys belong to a
  // focused text field in the editor instead of the window's key table.
  bool editor_wants_text_input() const override { return typing; }
  bool typing = false;
};

struct FakeWindow final : window::Window {
  std::vector<EditorSize> resizes;
  window::NativeWindow native() const override { return {}; }
  double scale() const override { return 1.0; }
  void resize(double w, double h) override {
    resizes.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  }
  void set_scale(double) override {}
};

// Builds a StandaloneWindow from parts whose shared state the test keeps handles to, so a test can
// send keys, frames and window events and then read the transport, capture, speaker, keyboard,
// MIDI and resize state the handler changed.
struct Fixture {
  // Holds the receiving end of the capture channel for the fixture's lifetime; the sender goes
  // into the handler's CaptureControl.
  ChannelReceiver<CaptureRequest> capture_requests;
  std::shared_ptr<CaptureCells> cells = std::make_shared<CaptureCells>();
  // Output starts enabled; the tests expect Ctrl+O to turn `output_enabled` and `output_wanted`
  // off from this state.
  std::shared_ptr<SpeakerFlags> speaker = std::make_shared<SpeakerFlags>(true);
  std::shared_ptr<MidiEventQueue> midi = std::make_shared<MidiEventQueue>();
  std::shared_ptr<TransportState> transport = std::make_shared<TransportState>();
  // The computer keyboard starts on, so letter keys play notes until a test turns it off.
  std::shared_ptr<std::atomic<bool>> keyboard = std::make_shared<std::atomic<bool>>(true);
  // A pending editor resize request packed as width in the upper 32 bits and height in the lower
  // 32. The handler reads it on a frame and resets it to 0 once taken.
  std::shared_ptr<std::atomic<std::uint64_t>> pending =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Non-owning pointer to the editor; ownership moves into the handler through `parts.editor`, so
  // it stays valid as long as `handler` lives.
  FakeEditor* editor = nullptr;
  // Counters bumped by the preset hooks below, so tests can see which save path a shortcut took.
  int saves = 0;
  int saves_as = 0;
  FakeWindow window;
  std::unique_ptr<StandaloneWindow> handler;

  Fixture() {
    auto [sender, receiver] = make_channel<CaptureRequest>();
    capture_requests = std::move(receiver);
    StandaloneWindowParts parts;
    parts.plugin_name = "Quorvane-Recorder";
    parts.capture = CaptureControl{std::move(sender), cells};
    parts.speaker = speaker;
    parts.midi_queue = midi;
    parts.transport = transport;
    auto fake = std::make_unique<FakeEditor>();
    editor = fake.get();
    parts.editor = std::move(fake);
    parts.pending_resize = pending;
    parts.computer_keyboard = keyboard;
    parts.preset_hooks = std::make_shared<PresetHooks>();
    // An empty preset list leaves no current preset, which is why Ctrl+S goes to `save_as` in
    // these tests.
    parts.preset_hooks->list = [] { return std::vector<PresetListItem>{}; };
    parts.preset_hooks->save = [this](const PresetMetadata&) {
      ++saves;
      return std::optional<std::string>("saved");
    };
    parts.preset_hooks->save_as = [this] {
      ++saves_as;
      return std::optional<std::string>("untitled");
    };
    // Matches the editor's reported size, so a window resize that converts back to 1040 x 600 sets
    // nothing on the editor.
    parts.last_size = {1040, 600};
    handler = std::make_unique<StandaloneWindow>(std::move(parts));
  }

  // Sends one keyboard event to the handler. The modifier set is built in the order shift, ctrl,
  // alt, with a fourth flag left false, and the event carries empty text. Returns whether the
  // handler captured or ignored the key.
  window::EventStatus key(Key k, bool pressed = true, bool ctrl = false, bool shift = false,
                          bool alt = false) {
    return handler->window_on_event(
        window, window::KeyboardEvent{pressed, k, {shift, ctrl, alt, false}, "", false});
  }
  // Press and release; the notes the queue received.
  std::vector<EventBody> notes() {
    // Drains the MIDI queue, expecting every entry on port 0. Each call therefore sees only the
    // events queued since the previous call.
    std::vector<EventBody> out;
    while (auto entry = midi->try_pop()) {
      EXPECT_EQ(entry->port, 0);
      out.push_back(entry->event);
    }
    return out;
  }
};

// Reads the note of a NoteOn; std::get throws std::bad_variant_access if the event is any other
// kind.
std::uint8_t note_on(const EventBody& body) {
  return std::get<NoteOn>(body).note;
}

// Space toggles the transport on each press whatever the Ctrl or Shift state, logging each change
// to stderr while verbose is on. Its release is ignored and leaves the transport as it was.
TEST(StandaloneWindowKeys, SpaceTogglesTheTransportWithAnyModifiers) {
  Fixture f;
  set_verbose(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.key(Key::Space), window::EventStatus::Captured);
  EXPECT_TRUE(f.transport->playing);
  f.key(Key::Space, true, /*ctrl=*/true);
  EXPECT_FALSE(f.transport->playing);
  f.key(Key::Space, true, false, /*shift=*/true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "transport: playing\ntransport: stopped\ntransport: playing\n");
  EXPECT_EQ(f.key(Key::Space, /*pressed=*/false), window::EventStatus::Ignored);
  EXPECT_TRUE(f.transport->playing);
}

TEST(StandaloneWindowKeys, PresetShortcutsSaveAndNeverSoundANote) {
  Fixture f;
  // Ctrl+S is captured even though S is also a note key; with Alt or Shift added it still saves.
  EXPECT_EQ(f.key(Key::S, true, /*ctrl=*/true), window::EventStatus::Captured);
  EXPECT_EQ(f.saves_as, 1) << "without a current preset Ctrl+S saves a new one";
  f.key(Key::S, true, true, false, /*alt=*/true);
  EXPECT_EQ(f.saves_as, 2);
  f.key(Key::S, true, true, /*shift=*/true);
  EXPECT_EQ(f.saves_as, 3);
  EXPECT_TRUE(f.notes().empty()) << "Ctrl+S never sounds a note";
  // Ctrl+D, Ctrl+K and Ctrl+O are each pressed and released once: desktop capture is requested,
  // the computer keyboard goes off and output goes off.
  for (Key k : {Key::D, Key::K, Key::O}) {
    f.key(k, true, true);
    f.key(k, false, true);
  }
  // A second Ctrl+K turns the keyboard back on, so the plain S below plays its note. Only the
  // press is sent, so exactly one NoteOn is queued.
  f.key(Key::K, true, true);  // the keyboard back on
  EXPECT_TRUE(f.notes().empty());
  EXPECT_EQ(f.key(Key::S), window::EventStatus::Captured);
  ASSERT_EQ(f.notes().size(), 1u);
}

TEST(StandaloneWindowKeys, ComputerKeyboardPlaysSeventeenNotesWithOctaveShift) {
  Fixture f;
  // The 17 note keys in pitch order, starting at note 48 at octave 0. Each press queues a NoteOn
  // with velocity 102 and each release a NoteOff with velocity 0, both with 0 as the first field.
  const Key row[] = {Key::A, Key::W, Key::S, Key::E, Key::D, Key::F, Key::T, Key::G,        Key::Y,
                     Key::H, Key::U, Key::J, Key::K, Key::O, Key::L, Key::P, Key::Semicolon};
  std::uint8_t expected = 48;
  for (Key k : row) {
    EXPECT_EQ(f.key(k), window::EventStatus::Captured);
    f.key(k, false);
    const auto notes = f.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(std::get<NoteOn>(notes[0]), (NoteOn{0, expected, 102}));
    EXPECT_EQ(std::get<NoteOff>(notes[1]), (NoteOff{0, expected, 0}));
    ++expected;
  }
  EXPECT_EQ(f.key(Key::Q), window::EventStatus::Ignored);

  // X raises the octave by one per press and stops at 3; four presses from 0 end at 3, and each
  // press is still captured.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.key(Key::X), window::EventStatus::Captured);
  EXPECT_EQ(f.handler->octave(), 3);
  f.key(Key::A);
  f.key(Key::Semicolon);
  // Z lowers the octave; seven presses from 3 would reach -4 but stop at -3.
  for (int i = 0; i < 7; ++i) f.key(Key::Z);
  EXPECT_EQ(f.handler->octave(), -3);
  f.key(Key::A);
  f.key(Key::Semicolon);
  const auto notes = f.notes();
  ASSERT_EQ(notes.size(), 4u);
  // At octave 3 each note moves up 36: A gives 48 + 36 = 84 and Semicolon gives 64 + 36 = 100. At
  // -3, A gives 48 - 36 = 12 and Semicolon 64 - 36 = 28.
  EXPECT_EQ(note_on(notes[0]), 84);
  EXPECT_EQ(note_on(notes[1]), 100);
  EXPECT_EQ(note_on(notes[2]), 12);
  EXPECT_EQ(note_on(notes[3]), 28);

  // The release uses the octave at release time.
  f.key(Key::A);
  // A sounded note 12 at octave -3. X moves the octave to -2 before the release, so the NoteOff
  // carries 48 - 24 = 24 rather than 12.
  f.key(Key::X);
  f.key(Key::A, false);
  const auto held = f.notes();
  EXPECT_EQ(std::get<NoteOff>(held[1]).note, 24);

  // With the computer keyboard off, note keys are ignored and queue nothing.
  f.keyboard->store(false);
  EXPECT_EQ(f.key(Key::A), window::EventStatus::Ignored);
  EXPECT_TRUE(f.notes().empty());
}

TEST(StandaloneWindowKeys, CaptureOutputAndKeyboardShortcuts) {
  Fixture f;
  set_verbose(true);
  testing::internal::CaptureStderr();
  f.key(Key::I, true, true);
  EXPECT_EQ(f.cells->requested, CaptureSource::DeviceInput);
  EXPECT_EQ(f.key(Key::I, false, true), window::EventStatus::Captured);
  f.key(Key::D, true, true);
  EXPECT_EQ(f.cells->requested, CaptureSource::DesktopOutput);
  // A second Ctrl+D while desktop capture is requested turns capture off.
  f.key(Key::D, true, true);
  EXPECT_EQ(f.cells->requested, CaptureSource::Off);
  f.key(Key::K, true, true);
  EXPECT_FALSE(f.keyboard->load());
  f.key(Key::O, true, true);
  EXPECT_FALSE(f.speaker->output_enabled);
  EXPECT_FALSE(f.speaker->output_wanted);
  // While feedback protection is locked, Ctrl+O leaves output off and only logs why.
  f.speaker->feedback_lock = true;
  f.key(Key::O, true, true);
  EXPECT_FALSE(f.speaker->output_enabled);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "capture source: DeviceInput (request)\n"
            "capture source: DesktopOutput (request)\n"
            "capture source: Off (request)\n"
            "computer keyboard: OFF (request)\n"
            "output: OFF (request)\n"
            "output toggle ignored: Desktop Audio feedback protection is active\n");
}

TEST(StandaloneWindowKeys, WhileAFieldHasTheFocusTheKeysThatTypeAreTheEditors) {
  // With and without the computer keyboard: Space, the notes and the octave keys go on to the
  // editor; the Control shortcuts stay the window's.
  for (const bool keyboard_on : {true, false}) {
    // Runs the same checks with the computer keyboard on and off; SCOPED_TRACE labels any failure
    // with the case.
    SCOPED_TRACE(keyboard_on ? "computer keyboard on" : "computer keyboard off");
    Fixture f;
    f.keyboard->store(keyboard_on);
    f.editor->typing = true;
    // Both presses and releases of these keys, with and without Shift, must be ignored while the
    // editor wants text. Q is not a note key and is included all the same.
    for (Key k : {Key::Space, Key::A, Key::W, Key::S, Key::D, Key::K, Key::Semicolon, Key::X,
                  Key::Z, Key::Q}) {
      for (const bool shift : {false, true}) {
        EXPECT_EQ(f.key(k, true, false, shift), window::EventStatus::Ignored);
        EXPECT_EQ(f.key(k, false, false, shift), window::EventStatus::Ignored);
      }
    }
    EXPECT_FALSE(f.transport->playing) << "the transport does not move";
    EXPECT_TRUE(f.notes().empty());
    EXPECT_EQ(f.handler->octave(), 0);

    // Control shortcuts keep working while a field has the focus.
    EXPECT_EQ(f.key(Key::S, true, /*ctrl=*/true), window::EventStatus::Captured);
    EXPECT_EQ(f.saves_as, 1);
    EXPECT_EQ(f.key(Key::D, true, true), window::EventStatus::Captured);
    EXPECT_EQ(f.cells->requested, CaptureSource::DesktopOutput);
    EXPECT_EQ(f.key(Key::D, false, true), window::EventStatus::Captured);
    EXPECT_EQ(f.key(Key::K, true, true), window::EventStatus::Captured);
    // Ctrl+K flips the keyboard state in both cases, so the result is the opposite of the starting
    // value.
    EXPECT_EQ(f.keyboard->load(), !keyboard_on);
    EXPECT_TRUE(f.notes().empty()) << "Control shortcuts never sound a note";

    // Once the field gives up the focus, Space is handled by the key table again.
    f.editor->typing = false;
    EXPECT_EQ(f.key(Key::Space), window::EventStatus::Captured) << "the table holds again";
    EXPECT_TRUE(f.transport->playing);
  }
}

TEST(StandaloneWindowKeys, AKeyIsLetGoWhereItWentDown) {
  Fixture f;
  // A note that sounds when a field takes the focus still ends on its release.
  EXPECT_EQ(f.key(Key::A), window::EventStatus::Captured);
  // The field takes the focus between press and release. The release still goes to the key table
  // because the press did, ending note 48.
  f.editor->typing = true;
  EXPECT_EQ(f.key(Key::A, false), window::EventStatus::Captured);
  auto notes = f.notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(std::get<NoteOff>(notes[1]), (NoteOff{0, 48, 0}));

  // A key typed into the field is let go there after the field lost the focus.
  EXPECT_EQ(f.key(Key::F), window::EventStatus::Ignored);
  f.editor->typing = false;
  // F went down into the field, so its release is ignored there as well and no stray NoteOff is
  // queued.
  EXPECT_EQ(f.key(Key::F, false), window::EventStatus::Ignored);
  EXPECT_TRUE(f.notes().empty()) << "no note-off for a note that never sounded";
  EXPECT_EQ(f.key(Key::F), window::EventStatus::Captured) << "the next press plays";
  EXPECT_EQ(f.key(Key::F, false), window::EventStatus::Captured);
  EXPECT_EQ(f.notes().size(), 2u);
}

TEST(StandaloneWindowSize, TheEditorFollowsTheWindowAndItsOwnRequests) {
  Fixture f;
  // 2080 x 1200 at scale 2.0 converts to 1040 x 600, the size the editor already has, so nothing
  // is set.
  f.handler->window_on_event(f.window, window::WindowResized{0, 0, 2080, 1200, 2.0});
  EXPECT_TRUE(f.editor->sizes.empty()) << "1040 x 600 is the size it has";
  // A scale of 0 leaves the sizes as given, so the editor is set to 1700 x 1000.
  f.handler->window_on_event(f.window, window::WindowResized{0, 0, 1700, 1000, 0.0});
  EXPECT_EQ(f.editor->sizes, (std::vector<EditorSize>{{1700, 1000}})) << "scale 0: unconverted";
  f.editor->sizes.clear();

  // Requests 800 x 600 packed as (800 << 32) | 600. The next frame takes the request, clears it to
  // 0, and resizes both the window and the editor.
  f.pending->store((std::uint64_t{800} << 32) | 600);
  f.handler->window_on_frame(f.window);
  EXPECT_EQ(f.pending->load(), 0u);
  EXPECT_EQ(f.window.resizes, (std::vector<EditorSize>{{800, 600}}));
  EXPECT_EQ(f.editor->sizes, (std::vector<EditorSize>{{800, 600}}));
  // The same request again is taken and cleared, but the window already has that size, so it is
  // not resized a second time.
  f.pending->store((std::uint64_t{800} << 32) | 600);
  f.handler->window_on_frame(f.window);
  EXPECT_EQ(f.pending->load(), 0u) << "taken";
  EXPECT_EQ(f.window.resizes.size(), 1u) << "but already the size";
}

TEST(StandaloneWindowRules, SizeHintsOfTheRecorderEditor) {
  using Hints = window::X11SizeHints;
  // Limits are scaled by the factor and rounded up: 820 x 1.5 = 1230, 473 x 1.5 = 709.5 becomes
  // 710, and 1920 x 1.5 = 2880. The aspect ratio passes through unscaled as 1040 : 600.
  const Hints at_1_5 =
      editor_size_hints({820, 473}, {1920, 1280}, std::nullopt, EditorSize{1040, 600}, 1.5);
  EXPECT_EQ(at_1_5.flags, 0xB0);
  EXPECT_EQ(at_1_5.min_width, 1230);
  EXPECT_EQ(at_1_5.min_height, 710);  // 709.5 rounds up
  EXPECT_EQ(at_1_5.max_width, 2880);
  EXPECT_EQ(at_1_5.max_height, 1920);
  EXPECT_EQ(at_1_5.aspect_width, 1040);
  EXPECT_EQ(at_1_5.aspect_height, 600);

  const Hints at_2 =
      editor_size_hints({820, 473}, {1920, 1280}, std::nullopt, EditorSize{1040, 600}, 2.0);
  EXPECT_EQ(at_2.min_width, 1640);
  EXPECT_EQ(at_2.min_height, 946);
  EXPECT_EQ(at_2.max_width, 3840);
  EXPECT_EQ(at_2.max_height, 2560);

  // A zero minimum becomes 1, and maxima beyond the signed 32-bit range are clamped to 2147483647.
  // The third argument {10, 5} appears as `width_inc` 10.
  const Hints unbounded =
      editor_size_hints({0, 0}, {kNoSizeLimit, 4000000000u}, EditorSize{10, 5}, std::nullopt, 1.0);
  EXPECT_EQ(unbounded.flags, 0x170);
  EXPECT_EQ(unbounded.min_width, 1);
  EXPECT_EQ(unbounded.max_width, 2147483647);
  EXPECT_EQ(unbounded.max_height, 2147483647);
  EXPECT_EQ(unbounded.width_inc, 10);
  EXPECT_EQ(unbounded.base_width, 1);
}

// Frames come every 16 ms: the check runs on each of them for a second from the first frame and
// after each size change, otherwise on every frame at least 500 ms after the last check.
TEST(StandaloneWindowRules, CentringIsCheckedEveryFrameOnlyWhileSizesMayBeChanging) {
  using namespace std::chrono_literals;
  // `due` reports whether the centring check should run at a given frame time. `size_changed`
  // restarts the one-second window of checks on every frame.
  CentringSchedule schedule;
  const CentringSchedule::Instant start{std::chrono::seconds(100)};
  // Counts the checks of the frames in [from, to).
  auto checks = [&](std::chrono::milliseconds from, std::chrono::milliseconds to) {
    int count = 0;
    for (auto t = from; t < to; t += 16ms) count += schedule.due(start + t) ? 1 : 0;
    return count;
  };
  // Frames at 0, 16, ... 992 ms make 63 frames, and all of them are checked.
  EXPECT_EQ(checks(0ms, 1008ms), 63) << "every frame of the first second";
  // The last of them at 992 ms; then the first frames at least 500 ms after each check: 1504,
  // 2016, 2528, 3040, 3552, 4064, 4576 ms.
  EXPECT_EQ(checks(1008ms, 5008ms), 7) << "about twice a second while nothing changes";
  schedule.size_changed(start + 5008ms);
  EXPECT_EQ(checks(5008ms, 6016ms), 63) << "every frame for a second after a size change";
  // The burst after the change at 5008 ms ends with a check at 6000 ms, so frames 6016 to 6496 ms
  // are all under 500 ms later. The frame at 6512 ms is the first one due.
  EXPECT_EQ(checks(6016ms, 6512ms), 0) << "the next quiet check comes 500 ms after the last";
  EXPECT_EQ(checks(6512ms, 6528ms), 1);
}

TEST(StandaloneWindowRules, CentringAndTitle) {
  // The offset is half the spare room: (1200 - 1040) / 2 = 80 and (700 - 600) / 2 = 50. One spare
  // pixel halves to 0, and a smaller area also gives 0.
  EXPECT_EQ(centred_offset(1200, 700, 1040, 600), (Offset{80, 50}));
  EXPECT_EQ(centred_offset(1041, 600, 1040, 600), (Offset{0, 0}));
  EXPECT_EQ(centred_offset(900, 500, 1040, 600), (Offset{0, 0}));
  EXPECT_EQ(window_title("Quorvane-Recorder", CaptureSource::Off), "Quorvane-Recorder");
  EXPECT_EQ(window_title("Quorvane-Recorder", CaptureSource::DeviceInput),
            "Quorvane-Recorder — Mic / Audio Input");
  EXPECT_EQ(window_title("Quorvane-Recorder", CaptureSource::DesktopOutput),
            "Quorvane-Recorder — Desktop Audio");
}

// 1 MiB, large enough that the write is still going on when the close arrives.
constexpr std::size_t kSaveBytes = std::size_t{1} << 20;

// Starts a save of kSaveBytes to `target` on another thread, which is still writing when the
// window is asked to close; the close ends the process.
[[noreturn]] void close_while_saving(const std::filesystem::path& target) {
  // Runs in the death test's child process. Exit codes 3, 4 and 5 mark setup, write and no-exit
  // failures, all distinct from the expected 0.
  Fixture f;
  {
    // The staged file is created in the target's folder under the target's name, and is committed
    // over the target only once fully written.
    auto staged = quorvane::StagedFile::create(target.parent_path(), target.filename().string());
    if (!staged.ok()) std::_Exit(3);
    // A moved-from staged file counts as a write until it is gone, hence the block.
    std::thread([file = std::move(*staged), target]() mutable {
      // The delay ensures the close request arrives before the write has even begun.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::vector<std::byte> bytes(kSaveBytes, std::byte{7});
      if (!file.write(bytes).ok() || !file.commit_replacing(target).ok()) std::_Exit(4);
    }).detach();
  }
  // The close must wait for the pending write and commit, then end the process with code 0.
  f.handler->window_on_event(f.window, window::WindowWillClose{});
  // Reached only if the close returned without ending the process.
  std::_Exit(5);
}

TEST(StandaloneWindowClose, ACloseRequestLetsASaveBeingWrittenFinishFirst) {
  // Where a death test runs the whole test again in a new process (Windows), that process finds
  // the folder of the first one in the environment, instead of saving into a folder of its own.
  constexpr const char* kFolderVariable = "KOVRA_TEST_CLOSE_SAVE_FOLDER";
  std::optional<quorvane::testing::TempFolder> own;
  std::optional<quorvane::testing::ScopedEnv> shared;
  std::filesystem::path folder;
  // A process rerun for the death test reads the folder the parent published; otherwise this
  // process creates the folder and publishes it through a scoped environment variable.
  if (const auto inherited = environment_variable(kFolderVariable)) {
    folder = path_from_utf8(*inherited);
  } else {
    own.emplace();
    folder = own->path();
    shared.emplace(kFolderVariable, path_to_utf8(folder));
  }
  const std::filesystem::path target = folder / "take.wav";
  // Runs the close in a child process and expects exit code 0. The checks below then look at what
  // the child left on disk.
  EXPECT_EXIT(close_while_saving(target), ::testing::ExitedWithCode(0), "");
  // With an error_code, a missing file makes file_size return the error value instead of throwing,
  // so the comparison simply fails.
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(target, ec), kSaveBytes) << "the save was cut short";
  std::vector<std::filesystem::path> left;
  // After a completed commit only the target itself may remain; a staged temporary left behind
  // would appear here as well.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector<std::filesystem::path>{target}) << "no temporary file stays";
}

}  // namespace
}  // namespace kovra::standalone
