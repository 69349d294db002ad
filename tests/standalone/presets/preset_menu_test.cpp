// ctest-labels: unit asan
// The preset menu's commands over preset hooks (stepping, loading by label, the Save Preset
// label), and save-as through a dialog, here a stand-in that answers a path or a cancel.
#include "kovra-standalone/src/presets/preset_menu.hpp"

#include <gtest/gtest.h>

#include "tests/support/preset_plugin_rig.hpp"

namespace kovra::standalone {
namespace {

namespace fs = std::filesystem;

// Hooks over a list the test sets; loads of a URI containing "broken" fail.
struct ListedHooks {
  // Each URI fills every string field of its item, so a test can change a label afterwards; the
  // trailing true makes every item a user preset until a test clears is_user, as SavePresetLabel
  // does for "pack".
  std::vector<PresetListItem> items;
  // Every URI handed to load is appended in order, whether the load succeeds or not, so an exact
  // comparison also catches a second or retried load.
  std::vector<std::string> loaded;
  PresetHooks hooks;

  explicit ListedHooks(std::vector<std::string> uris) {
    for (const std::string& uri : uris) items.push_back({uri, uri, uri, std::nullopt, true});
    // The lambdas capture this, so a ListedHooks must stay where it was built: a copy's hooks
    // would still read and write the original object.
    hooks.list = [this] { return items; };
    hooks.load = [this](std::string_view uri) {
      loaded.emplace_back(uri);
      // A failed load is still recorded in loaded; only the return value tells it apart.
      return uri.find("broken") == std::string_view::npos;
    };
  }
};

// With no current preset, +1 loads the first item and -1 the last; from "c", +1 wraps to "a", and
// from "a", -1 wraps to "c".
TEST(StepPreset, WalksTheWholeListAndWrapsAtBothEnds) {
  struct Case {
    std::optional<std::string> current;
    int delta;
    std::string loaded;
  };
  const Case cases[] = {
      {std::nullopt, 1, "a"},
      {std::nullopt, -1, "c"},
      {"c", 1, "a"},
      {"a", -1, "c"},
      {"b", 1, "c"},
      {"b", -1, "a"},
      {"deleted", 1, "a"},  // the current preset
                            // is gone: the walk
                            // starts again
      {"deleted", -1, "c"},
  };
  for (const Case& c : cases) {
    // A fresh list per case keeps loaded down to this one step's load.
    ListedHooks h({"a", "b", "c"});
    h.hooks.current = c.current;
    step_preset(h.hooks, c.delta);
    EXPECT_EQ(h.loaded, std::vector<std::string>{c.loaded});
    // A successful load also moves hooks.current to the loaded URI.
    EXPECT_EQ(h.hooks.current, c.loaded);
  }
}

TEST(StepPreset, AFailedLoadKeepsTheCurrentPresetAndAnEmptyListDoesNothing) {
  ListedHooks h({"a", "broken"});
  h.hooks.current = "a";
  step_preset(h.hooks, 1);
  // Stepping from "a" by +1 tries only "broken" and does not go on to another item after the
  // failure.
  EXPECT_EQ(h.loaded, std::vector<std::string>{"broken"});
  EXPECT_EQ(h.hooks.current, "a");

  ListedHooks empty({});
  step_preset(empty.hooks, 1);
  // An empty list means no load is tried at all.
  EXPECT_TRUE(empty.loaded.empty());
}

TEST(LoadPresetByName, TheFirstEqualLabelIsLoadedAndBecomesCurrent) {
  ListedHooks h({"one", "two"});
  // Both items share one label, so the result shows that list order decides and that "one" wins.
  h.items[0].label = h.items[1].label = "Rock & Roll";
  load_preset_by_name(h.hooks, "Rock & Roll");
  EXPECT_EQ(h.loaded, std::vector<std::string>{"one"});
  EXPECT_EQ(h.hooks.current, "one");
  load_preset_by_name(h.hooks, "Rock");  // labels are compared whole
  // The size stays 1, so "Rock" did not even try a load.
  EXPECT_EQ(h.loaded.size(), 1u);
}

TEST(SavePresetLabel, NamesTheCurrentUserPresetOnly) {
  ListedHooks h({"user", "pack"});
  h.items[0].label = "Bass / Deep: Sub";
  h.items[1].label = "Drums / Kit";
  h.items[1].is_user = false;
  // With no current preset, the label carries no file name.
  EXPECT_EQ(save_preset_label(h.hooks), "Save Preset");
  h.hooks.current = "user";
  EXPECT_TRUE(has_current_user_preset(h.hooks));
  EXPECT_EQ(current_user_preset(h.hooks), "Bass / Deep: Sub");
  // The label is sanitized into a file name: "/" and ":" each become "-" and spaces stay, so "Bass
  // / Deep: Sub" gives "Bass - Deep- Sub.kovrapreset".
  EXPECT_EQ(save_preset_label(h.hooks), "Save Preset (Bass - Deep- Sub.kovrapreset)");
  h.hooks.current = "pack";
  // A current preset that is not a user preset counts as none.
  EXPECT_FALSE(has_current_user_preset(h.hooks));
  EXPECT_EQ(save_preset_label(h.hooks), "Save Preset");
}

const PresetOwner& kOwner = test::kRecorderOwner;

class SaveAsDialog : public test::PresetPluginRig {
 protected:
  // Saves as, the dialog answering `chosen`; remembers what the dialog was asked to show.
  std::optional<std::string> save_as(std::optional<fs::path> chosen) {
    return save_preset_as_dialog(kOwner, user_, locked(), [&](const PresetSaveDialog& dialog) {
      shown_ = dialog;
      return chosen;
    });
  }

  // This stays empty unless the dialog callback actually ran, which lets a test prove that no
  // dialog was shown.
  std::optional<PresetSaveDialog> shown_;
};

TEST_F(SaveAsDialog, OpensInTheUserFolderAndASaveThereBecomesCurrent) {
  const std::optional<std::string> uri = save_as(user_ / "Warm Pad.kovrapreset");
  ASSERT_TRUE(shown_);
  EXPECT_EQ(shown_->title, "Save preset for Quorvane-Recorder");
  EXPECT_EQ(shown_->filter_name, "kovra preset");
  EXPECT_EQ(shown_->extension, "kovrapreset");
  // The default name the dialog offers is "Preset" with the extension, not a name taken from any
  // current preset.
  EXPECT_EQ(shown_->file_name, "Preset.kovrapreset");
  EXPECT_EQ(shown_->folder, user_);
  EXPECT_TRUE(fs::is_directory(user_));  // made for the dialog
  ASSERT_TRUE(uri);

  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  hooks.save_as = [&] { return save_as(user_ / "Warm Pad.kovrapreset"); };
  hooks.current = uri;
  // The label names the file the dialog chose, so the returned URI resolves to the preset written
  // into the user folder.
  EXPECT_EQ(save_preset_label(hooks), "Save Preset (Warm Pad.kovrapreset)");
}

TEST_F(SaveAsDialog, ElsewhereWritesTheFileButNothingBecomesCurrentAndCancelWritesNothing) {
  const fs::path elsewhere = temp_ / "elsewhere";
  fs::create_directories(elsewhere);
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  hooks.current = "kept";
  hooks.save_as = [&] { return save_as(elsewhere / "Copy.kovrapreset"); };
  save_preset_as(hooks);
  EXPECT_TRUE(fs::exists(elsewhere / "Copy.kovrapreset"));
  // The file outside the user folder is written, but current keeps its old value.
  EXPECT_EQ(hooks.current, "kept");

  hooks.save_as = [&] { return save_as(std::nullopt); };
  save_preset_as(hooks);
  EXPECT_EQ(hooks.current, "kept");
  // A cancel leaves current alone, and the user folder is still empty: neither the save elsewhere
  // nor the cancel wrote into it.
  EXPECT_TRUE(fs::is_empty(user_));
}

TEST_F(SaveAsDialog, APoisonedPluginShowsNoDialog) {
  poison();
  // On a poisoned plugin, save_as returns nothing before the dialog callback is ever reached.
  EXPECT_EQ(save_as(user_ / "X.kovrapreset"), std::nullopt);
  EXPECT_FALSE(shown_);
}

}  // namespace
}  // namespace kovra::standalone
