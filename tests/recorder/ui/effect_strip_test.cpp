// The effect strip: which buttons are enabled and what they say on hover for each editor state,
// and, through whole editor frames in a real GUI context without a GPU, its layout, texts,
// clicks, value fields, curve boxes and the AUDITION row.
#include "src/ui/panels/effect_strip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "src/dsp/recorder.hpp"
#include "src/ui/actions/edit_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using kovra::gui::GuiKey;
using testing::ramp_clip;
using testing::RecordingHost;

// Every strip button except PLAY, which play_button builds separately; the matrix test asks each
// of these for its face.
constexpr StripAction kAllActions[] = {
    StripAction::Copy,   StripAction::Cut,     StripAction::Paste,   StripAction::Silence,
    StripAction::Delete, StripAction::Crop,    StripAction::Clear,   StripAction::Undo,
    StripAction::Redo,   StripAction::Reverse, StripAction::Trim,    StripAction::Rotate,
    StripAction::Wrap,   StripAction::FadeIn,  StripAction::FadeOut, StripAction::Peak,
    StripAction::Lufs,   StripAction::Gain};

// PASTE's hover text when a paste fits or nothing is held; kPasteMismatch replaces it when the
// clipboard's channel count or sample rate differs from the clip's.
constexpr const char* kPasteHover =
    "Overwrite from the yellow marker, extending only past the clip end";
constexpr const char* kPasteMismatch =
    "Clipboard channel count or sample rate does not match this clip";

// For each state, the set of enabled labels must equal the expected set exactly, so an
// unexpectedly enabled button fails the case as well as a missing one.
TEST(EffectStripFaces, EnablingMatrixAndPasteHover) {
  // Buttons that need only a loaded clip. Selection buttons, UNDO, REDO and PASTE join them only
  // in cases that add a selection, history or a matching clipboard.
  const std::set<std::string> clip_only = {"CLEAR", "REVERSE", "TRIM", "ROTATE", "WRAP",
                                           "IN",    "OUT",     "PEAK", "LUFS-I", "GAIN"};
  // with and without take the set by value and return a changed copy, so clip_only itself stays
  // the same while the cases are built.
  const auto with = [](std::set<std::string> set, std::initializer_list<const char*> more) {
    for (const char* label : more) set.insert(label);
    return set;
  };
  const auto without = [](std::set<std::string> set, std::initializer_list<const char*> less) {
    for (const char* label : less) set.erase(label);
    return set;
  };
  const auto mono = ramp_clip(100, 1);
  const struct {
    const char* name;
    std::function<void(EditorState&)> setup;
    std::set<std::string> enabled;
    const char* paste_hover;
  } cases[] = {
      {"no clip", [](EditorState&) {}, {}, kPasteHover},
      {"no clip, marker on a source preview",
       [](EditorState& s) { s.marker = 5; },
       {"CLEAR"},
       kPasteHover},
      {"no clip, a browser file previewed",
       [](EditorState& s) { s.clip_list.previewed_file = "/clips/take.wav"; },
       {"CLEAR"},
       kPasteHover},
      {"no clip, clipboard held",
       [&](EditorState& s) { s.clipboard_audio = *copy_clip_range(mono, 0, 10); },
       {},
       kPasteMismatch},
      {"clip", [&](EditorState& s) { install_clip(s, mono); }, clip_only, kPasteHover},
      {"one-frame clip", [&](EditorState& s) { install_clip(s, ramp_clip(1, 1)); },
       without(clip_only, {"REVERSE"}), kPasteHover},
      {"one-frame selection",
       [&](EditorState& s) {
         install_clip(s, mono);
         // A one-frame selection enables COPY, CUT, SILENCE, DELETE and CROP but disables REVERSE,
         // as the one-frame clip does.
         s.edit_selection = FrameRange{4, 5};
       },
       with(without(clip_only, {"REVERSE"}), {"COPY", "CUT", "SILENCE", "DELETE", "CROP"}),
       kPasteHover},
      {"clip and selection after an edit",
       [&](EditorState& s) {
         install_clip(s, mono);
         s.edit_selection = FrameRange{4, 50};
         // The silence puts one entry on the undo history, which enables UNDO.
         action_silence(s, nullptr);
         // mono has 100 frames of one channel, so a copy of its frames 0..10 matches the clip's
         // format and enables PASTE.
         s.clipboard_audio = *copy_clip_range(mono, 0, 10);
       },
       with(clip_only, {"COPY", "CUT", "SILENCE", "DELETE", "CROP", "UNDO", "PASTE"}), kPasteHover},
      {"undone edit",
       [&](EditorState& s) {
         install_clip(s, mono);
         s.edit_selection = FrameRange{4, 50};
         action_silence(s, nullptr);
         // Undoing moves the entry to the redo side, so REDO replaces UNDO in the enabled set.
         undo_edit(s.history, *s.clip);
       },
       with(clip_only, {"COPY", "CUT", "SILENCE", "DELETE", "CROP", "REDO"}), kPasteHover},
      {"stereo clipboard over a mono clip",
       [&](EditorState& s) {
         install_clip(s, mono);
         // A two-channel clipboard over the mono clip keeps PASTE disabled and switches its hover
         // to the mismatch text.
         s.clipboard_audio = *copy_clip_range(ramp_clip(10, 2), 0, 10);
       },
       clip_only, kPasteMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh default EditorState per case, so no setup carries into the next case.
    EditorState state;
    c.setup(state);
    std::set<std::string> enabled;
    for (const StripAction action : kAllActions) {
      const StripButton face = strip_button(state, action);
      if (face.enabled) enabled.insert(face.label);
      // Only PASTE explains itself while disabled.
      EXPECT_EQ(face.hover_when_disabled, action == StripAction::Paste) << face.label;
    }
    EXPECT_EQ(enabled, c.enabled);
    // The hover is a C string, so it is compared by content with EXPECT_STREQ.
    EXPECT_STREQ(strip_button(state, StripAction::Paste).hover, c.paste_hover);
  }
  // The other hover texts do not depend on the state; CLEAR and PEAK have none.
  const struct {
    StripAction action;
    const char* hover;
  } hovers[] = {
      {StripAction::Copy, "Copy the selected EDIT range to the internal clipboard"},
      {StripAction::Cut, "Copy the selection, remove it, and close the gap"},
      {StripAction::Silence, "Replace the selected frames with exact silence"},
      {StripAction::Delete, "Remove the selection, close the gap, and keep the clipboard"},
      {StripAction::Crop, "Keep the selected bottom range and remove everything outside it"},
      {StripAction::Clear, nullptr},
      {StripAction::Undo, "Undo destructive edit \u00b7 Ctrl/Cmd+Z"},
      {StripAction::Redo, "Redo destructive edit \u00b7 Ctrl/Cmd+Shift+Z or Ctrl/Cmd+Y"},
      {StripAction::Reverse, "Reverse the selected range, or the whole clip when unselected"},
      {StripAction::Trim, "Trim joint-channel silence below \u221260 dBFS with 5 ms padding"},
      {StripAction::Rotate,
       "Move the selected terminal tail to the front and crossfade its second half into the old "
       "beginning"},
      {StripAction::Wrap,
       "Crossfade the entire selected terminal tail over the clip start and trim exactly at the "
       "selection start"},
      {StripAction::FadeIn, "Apply a fade in over the selected editor range"},
      {StripAction::FadeOut, "Apply a fade out over the selected editor range"},
      {StripAction::Peak, nullptr},
      {StripAction::Lufs, "Normalize gated, K-weighted integrated loudness over the range or clip"},
      {StripAction::Gain, "Apply relative gain to the selected range or whole clip"},
  };
  for (const auto& h : hovers) {
    // A default state is enough here, since these texts stay the same across states.
    const char* hover = strip_button(EditorState{}, h.action).hover;
    if (h.hover == nullptr) {
      EXPECT_EQ(hover, nullptr);
    } else {
      EXPECT_STREQ(hover, h.hover);
    }
  }

  const struct {
    bool sync, playing;
    const char* label;
    bool enabled;
    const char* hover;
  } plays[] = {
      {false, false, "\u25b6 PLAY", true,
       "Play or stop the whole bottom clip from the yellow marker"},
      {false, true, "\u25a0 STOP", true,
       "Play or stop the whole bottom clip from the yellow marker"},
      {true, true, "\u25a0 STOP", false, "Host transport controls playback while SYNC is enabled"},
      {true, false, "\u25b6 PLAY", false, "Host transport controls playback while SYNC is enabled"},
  };
  for (const auto& p : plays) {
    // With SYNC on, the button is disabled whichever way it faces, and hover_when_disabled keeps
    // its explanation visible.
    const StripButton face = play_button(p.sync, p.playing);
    EXPECT_STREQ(face.label, p.label);
    EXPECT_EQ(face.enabled, p.enabled);
    EXPECT_STREQ(face.hover, p.hover);
    EXPECT_TRUE(face.hover_when_disabled);
  }
}

TEST(EffectStripFaces, ExportHoverTextsNameTheFileSaveWouldWrite) {
  EditorState state = editor_state_new();
  // Without a clip both texts are generic and name no file.
  EXPECT_EQ(export_tooltips(state, FrameSnapshot{}).save,
            "Save the bottom clip or selected range as a WAV");
  EXPECT_EQ(export_tooltips(state, FrameSnapshot{}).drag,
            "Drag the bottom clip or selected range as a WAV");
  install_clip(state, ramp_clip(10));
  state.metadata.project = "Deep-Echo";
  state.grid.manual_bpm = 90.0;
  FrameSnapshot host_tempo;
  host_tempo.musical_valid = true;
  host_tempo.tempo_bpm = 128.0;
  // The name starts with the project and carries the host's 128 when the snapshot's musical grid
  // is valid; without one, the manual 90 appears.
  const std::string with_host = export_tooltips(state, host_tempo).save;
  const std::string manual = export_tooltips(state, FrameSnapshot{}).save;
  EXPECT_EQ(with_host.rfind("Save the bottom clip or selected range as:\nDeep-Echo", 0), 0u);
  EXPECT_NE(with_host.find("128"), std::string::npos) << with_host;
  EXPECT_NE(manual.find("90"), std::string::npos) << manual;
  // The manual tempo source ignores even a valid host tempo, so the text matches the one built
  // without it.
  state.grid.tempo_source = TempoSource::Manual;
  EXPECT_EQ(export_tooltips(state, host_tempo).save, manual);
  // An empty project name gives the invalid-name text in place of a file name.
  state.metadata.project = "";
  EXPECT_EQ(export_tooltips(state, host_tempo).drag,
            "Drag the bottom clip or selected range as:\ninvalid project name");
}

// Drives whole editor frames through the rig's state and context. Its helpers find items by label,
// turn them into pointer actions, and run frames until the GUI is idle after each action.
class EffectStrip : public ::testing::Test, public testing::EditorRig {
 protected:
  void run() {
    gui.run_until_idle([&] { editor_update(state, context); });
  }
  void frames(int n) {
    gui.frames(n, [&] { editor_update(state, context); });
  }
  ImVec2 centre(const char* label) {
    const auto item = gui.item(label);
    EXPECT_TRUE(item) << label;
    // A missing item yields a point outside the window, so a click lands on nothing instead of on
    // a wrong button.
    return item ? item->rect.GetCenter() : ImVec2(-100, -100);
  }
  void click(const char* label) { click_at(centre(label)); }
  void click_at(ImVec2 at) {
    gui.click(at.x, at.y);
    run();
  }
  // The switches and curve boxes report no label: they are found beside their neighbours.
  ImVec2 switch_centre(bool sync) {
    auto play = gui.item("\u25b6 PLAY");
    if (!play) play = gui.item("\u25a0 STOP");
    EXPECT_TRUE(play);
    if (!play) return ImVec2(-100, -100);
    // The LOOP and SYNC cells are 44 by 40 points, 3 below the play button, so a centre sits 22
    // right and 3 + 20 down from its lower-left corner, with SYNC 44 + 3 = 47 further right.
    return ImVec2(play->rect.Min.x + 22.0f + (sync ? 47.0f : 0.0f),
                  play->rect.Max.y + 3.0f + 20.0f);
  }
  ImVec2 curve_box_centre(const char* button) {
    const ImRect rect = gui.item(button)->rect;
    // A point 3 + 22 = 25 points right of the button's right edge, at its vertical centre.
    return ImVec2(rect.Max.x + 3.0f + 22.0f, rect.GetCenter().y);
  }
  void hover(const char* label) {
    const ImVec2 at = centre(label);
    gui.move_to(at.x, at.y);
    run();
    frames(2);  // the tooltip window sizes itself
  }
};

TEST_F(EffectStrip, LaysOutItsSectionsAtTheGivenSizes) {
  frames(2);
  for (const char* text :
       {"CLIP ACTIONS", "FADES \u00b7 SELECT RANGE", "LEVEL \u00b7 RANGE/ALL", "AUDITION", "EXPORT",
        "\u25b6 PLAY", "+0.0dB", "-0.3dB", "-14.0LUFS", "LIN", "LOOP", "SYNC"}) {
    EXPECT_TRUE(gui.drew_text(text)) << text;
  }
  // At 1040 points the browser takes the right 220; the strip's inside starts 10 points in and
  // 4 below its top edge, 88 points above the bottom.
  const auto copy = gui.item("COPY");
  ASSERT_TRUE(copy);
  EXPECT_FLOAT_EQ(copy->rect.Min.x, 10.0f);
  // 600 − 88 puts the strip top at 512, and 4, 10 and 3 points of spacing above the first row put
  // COPY's top at 529.
  EXPECT_FLOAT_EQ(copy->rect.Min.y, 600.0f - 88.0f + 4.0f + 10.0f + 3.0f);
  const struct {
    const char* label;
    float width;
  } sizes[] = {{"COPY", 38}, {"CUT", 34},    {"PASTE", 42}, {"SILENCE", 52}, {"DELETE", 46},
               {"CROP", 46}, {"CLEAR", 46},  {"UNDO", 44},  {"REDO", 44},    {"REVERSE", 62},
               {"TRIM", 42}, {"ROTATE", 52}, {"WRAP", 44},  {"IN", 34},      {"OUT", 34},
               {"PEAK", 44}, {"LUFS-I", 44}, {"GAIN", 44},  {"CLIP", 44}};
  for (const auto& s : sizes) {
    const auto item = gui.item(s.label);
    ASSERT_TRUE(item) << s.label;
    EXPECT_FLOAT_EQ(item->rect.GetWidth(), s.width) << s.label;
    EXPECT_FLOAT_EQ(item->rect.GetHeight(), 20.0f) << s.label;
  }
  // Row one spans the heading's 224 points; the rows stack 3 points apart.
  EXPECT_FLOAT_EQ(gui.item("DELETE")->rect.Max.x, 10.0f + 224.0f);
  EXPECT_FLOAT_EQ(gui.item("CROP")->rect.Min.y, copy->rect.Max.y + 3.0f);
  // LOOP and SYNC: 44 x 40 cells 3 points apart under the 91-point play button.
  const auto play = gui.item("\u25b6 PLAY");
  ASSERT_TRUE(play);
  EXPECT_FLOAT_EQ(play->rect.GetWidth(), 91.0f);
  for (const float dx : {0.0f, 47.0f}) {
    const ImVec2 cell(play->rect.Min.x + dx, play->rect.Max.y + 3.0f);
    // The cells carry no label, so they are matched by exact position and size among all drawn
    // items.
    const auto found = std::find_if(gui.items().begin(), gui.items().end(), [&](const auto& item) {
      return item.rect.Min.x == cell.x && item.rect.Min.y == cell.y &&
             item.rect.GetWidth() == 44.0f && item.rect.GetHeight() == 40.0f;
    });
    EXPECT_NE(found, gui.items().end()) << dx;
  }
  // Nothing runs past the panel's bottom or its right edge.
  for (const auto& item : gui.items()) {
    // Items whose top lies above 512, the strip's top edge, belong to other panels and are
    // skipped.
    if (item.rect.Min.y < 512.0f) continue;
    EXPECT_LE(item.rect.Max.y, 600.0f - 4.0f + 0.01f) << item.label;
    // 820 is the 1040-point window minus the browser's 220.
    EXPECT_LE(item.rect.Max.x, 820.0f - 10.0f + 0.01f) << item.label;
  }
}

TEST_F(EffectStrip, ClicksRunTheirActionsAndDisabledButtonsDoNothing) {
  frames(2);
  click("COPY");
  // Without a clip COPY is disabled, so the click leaves the status empty.
  EXPECT_EQ(state.status, "");
  hover("PASTE");
  EXPECT_TRUE(gui.drew_text(kPasteHover));
  hover("COPY");
  // A disabled button other than PASTE shows no tooltip on hover.
  EXPECT_FALSE(gui.drew_text("Copy the selected EDIT range"));

  install_clip(state, ramp_clip(100, 1));
  state.edit_selection = FrameRange{10, 20};
  frames(1);
  // Hover texts show whole, minus signs and middle dots included.
  const struct {
    const char* item;
    const char* text;
  } hovers[] = {
      {"COPY", "Copy the selected EDIT range to the internal clipboard"},
      {"TRIM", "Trim joint-channel silence below \u221260 dBFS with 5 ms padding"},
      {"##lufs_target",
       "Integrated loudness target; EBU R 128's programme target is \u221223 LUFS"},
      {"##gain_db", "Relative gain from \u221212.0 to +12.0 dB"},
  };
  for (const auto& h : hovers) {
    hover(h.item);
    EXPECT_TRUE(gui.drew_text(h.text)) << h.item;
  }
  click("SILENCE");
  EXPECT_EQ(state.status, "selected range silenced");
  // One silence gives one undo entry; the CLIP toggles below leave the count at 1, so they are not
  // undoable edits.
  EXPECT_EQ(state.history.undo.size(), 1u);
  hover("UNDO");
  EXPECT_TRUE(gui.drew_text("Undo destructive edit \u00b7 Ctrl/Cmd+Z"));
  click("UNDO");
  EXPECT_EQ(state.status, "undid silence");
  click("REDO");
  EXPECT_EQ(state.status, "redid silence");

  click("CLIP");
  EXPECT_EQ(state.status, "PCM clipping on");
  // Each click flips hard_clip and reports the new setting as a non-error status.
  EXPECT_TRUE(state.hard_clip);
  click("CLIP");
  EXPECT_EQ(state.status, "PCM clipping off");
  EXPECT_FALSE(state.status_is_error);
  EXPECT_EQ(state.history.undo.size(), 1u);

  click("CLEAR");
  EXPECT_EQ(state.status, "editor cleared");
  // CLEAR removes the clip from the editor.
  EXPECT_FALSE(state.clip);
}

TEST_F(EffectStrip, ValueFieldsDragAndTakeTypedValuesWithinTheirRanges) {
  frames(2);
  const auto gain = gui.item("##gain_db");
  ASSERT_TRUE(gain);
  EXPECT_FLOAT_EQ(gain->rect.GetWidth(), 62.0f);
  EXPECT_FLOAT_EQ(gain->rect.GetHeight(), 20.0f);
  const ImVec2 at = gain->rect.GetCenter();
  // The bridge hands over pointer moves with the next button change, so each step of the drag
  // gets a frame of its own while the button is held.
  gui.move_to(at.x, at.y);
  gui.press();
  run();
  // Six 5-point moves drag 30 points from +0.0dB; a result near 3.0 dB means 0.1 dB per point of
  // drag.
  for (int step = 1; step <= 6; ++step) {
    gui.move_to(at.x + 5.0f * static_cast<float>(step), at.y);
    frames(1);
  }
  gui.release();
  run();
  EXPECT_NEAR(state.gain_db, 3.0f, 0.051f);
  // The field draws its value through format_decimal followed by "dB".
  EXPECT_TRUE(gui.drew_text(format_decimal(state.gain_db) + "dB"));

  // A click without a drag opens the field for typing; typed values are clamped.
  const struct {
    const char* field;
    const char* typed;
    float* value;
    float expected;
  } typed[] = {{"##gain_db", "-5", &state.gain_db, -5.0f},
               {"##gain_db", "40", &state.gain_db, 12.0f},
               {"##lufs_target", "-23", &state.lufs_target, -23.0f},
               {"##peak_target_db", "-99", &state.peak_target_db, -24.0f}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.field);
    click(t.field);
    // Ctrl+A selects the field's current text, so the typed value replaces it instead of being
    // appended.
    gui.modifiers.ctrl = true;
    gui.tap(GuiKey::A);
    gui.modifiers.ctrl = false;
    gui.type(t.typed);
    gui.tap(GuiKey::Enter);
    run();
    // 40 dB is stored as the +12 limit, and −99 as the peak target's −24 lower limit.
    EXPECT_FLOAT_EQ(*t.value, t.expected);
  }
  frames(1);
  // One more frame redraws the fields with their stored values, one decimal place each.
  EXPECT_TRUE(gui.drew_text("-23.0LUFS"));
  EXPECT_TRUE(gui.drew_text("-24.0dB"));
  EXPECT_TRUE(gui.drew_text("+12.0dB"));
}

TEST_F(EffectStrip, CurveBoxesPickTheFadeCurve) {
  frames(2);
  // Opening the fade-out curve box and choosing S-CURVE changes only that curve; the fade-in curve
  // stays LIN and no status is set.
  click_at(curve_box_centre("OUT"));
  frames(2);
  click("S-CURVE");
  EXPECT_EQ(state.fade_out_curve, FadeCurve::SCurve);
  EXPECT_EQ(state.fade_in_curve, FadeCurve::Lin);
  frames(1);
  EXPECT_TRUE(gui.drew_text("S-CURVE"));
  EXPECT_EQ(state.status, "");
}

TEST_F(EffectStrip, AuditionRowFollowsSyncAndThePublishedPosition) {
  install_clip(state, ramp_clip(1000, 1));
  frames(2);
  click_at(switch_centre(false));
  // The LOOP switch reaches the host as one gesture on kAuditionLoopId with value 1.0.
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kAuditionLoopId, 1.0));
  host.calls->clear();

  click("\u25b6 PLAY");
  // PLAY starts from the clip beginning and raises the shared audition flag.
  EXPECT_EQ(state.status, "auditioning from beginning");
  EXPECT_TRUE(shared.audition.load());
  shared.audition_position.store(10);
  // After position 10 is published in the shared state, the next frame draws the button as STOP.
  frames(1);
  EXPECT_TRUE(gui.drew_text("\u25a0 STOP"));

  // Turning SYNC on sets follow_transport and restates where the audition starts.
  click_at(switch_centre(true));
  EXPECT_TRUE(shared.follow_transport.load());
  EXPECT_EQ(state.status, "audition synced from beginning");
  frames(1);
  hover("\u25a0 STOP");
  EXPECT_TRUE(gui.drew_text("Host transport controls playback while SYNC is enabled"));
  host.calls->clear();
  click("\u25a0 STOP");  // disabled while SYNC drives playback
  // Nothing reaches the host from the click.
  EXPECT_TRUE(host.calls->empty());

  // An edit stops the audition and turns SYNC off.
  state.edit_selection = FrameRange{0, 10};
  click("SILENCE");
  // SILENCE clears both the follow_transport and audition flags.
  EXPECT_FALSE(shared.follow_transport.load());
  EXPECT_FALSE(shared.audition.load());
}

}  // namespace
}  // namespace quorvane
