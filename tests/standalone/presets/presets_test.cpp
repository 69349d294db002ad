// ctest-labels: unit asan
#include "kovra-standalone/src/presets/presets.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_names.hpp"
#include "platform/concurrency/poison_mutex.hpp"
#include "platform/files/path_text.hpp"
#include "src/params.hpp"
#include "tests/support/preset_files.hpp"
#include "tests/support/preset_plugin_rig.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra::standalone {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::recorder_state;
using test::write_preset;

// These uuids are fixed so that tests can look presets up by uuid and build their addresses by
// hand.
constexpr const char* kUuidA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kUuidB = "bbbbbbbb-0000-4000-8000-000000000002";

const PresetOwner kOwner{"Quorvane-Music", "Quorvane-Recorder", quorvane::kPluginIdentity};

// Errors are swallowed, so a missing folder yields an empty list; sorting keeps results comparable
// between calls, since directory order is unspecified.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

using PresetCommands = test::PresetPluginRig;

// The kind column is padded to 9 characters and the category to 15, with "-" for a missing
// category. "Bässe" counts as 5 characters, not 6 bytes, so it gets 10 spaces. A category longer
// than 15 is not cut and is followed by a single space.
TEST(PresetList, PadsKindAndCategoryByCharactersWithoutCutting) {
  std::vector<PresetEntry> entries(3);
  entries[0].kind = PresetKind::User;
  entries[0].name = "Warm";
  entries[1].kind = PresetKind::Factory;
  entries[1].category = "Bässe";
  entries[1].name = "Sub";
  entries[2].kind = PresetKind::Pack;
  entries[2].category = "A very long category";
  entries[2].name = "X";
  EXPECT_EQ(format_preset_list(entries),
            "user     -              Warm\n"
            "factory  Bässe          Sub\n"
            "pack     A very long category X\n");
}

// The name, the bare uuid and the full address all find the same Warm preset; recorder_state(4,
// true) shows up as values 4 and 1.
TEST_F(PresetCommands, LaunchPresetRestoresTheParametersByNameUuidOrAddress) {
  write_preset(user_ / "Warm.kovrapreset", kUuidA, "Warm", recorder_state(4, true));
  write_preset(user_ / "Cold.kovrapreset", kUuidB, "Cold", recorder_state(0, false));
  const PluginType plugin{
      quorvane::kDescriptor, quorvane::bus_layouts(), quorvane::kPluginIdentity, {}};
  const std::string address = "kovra-preset://Quorvane-Music/Quorvane-Recorder/";

  for (const std::string& query : {std::string("Warm"), std::string(kUuidA), address + kUuidA}) {
    // The parameters are reset to values unlike Warm's before each query, so a load that does
    // nothing would fail the check.
    params().set_plain_values(std::vector<ParamValue>{{0, 1.0}, {1, 0.0}});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(apply_launch_preset(plugin, std::nullopt, params(), query)) << query;
    // Without verbose mode, a successful load prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(values(), (std::vector<double>{4, 1, 0, 0})) << query;
  }
  // Verbose mode stays on from here, so only this last load reports itself.
  set_verbose(true);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(apply_launch_preset(plugin, std::nullopt, params(), "Cold"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loaded preset \"Cold\" (user)\n");
  EXPECT_EQ(values(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(PresetCommands, AMissingOrUnloadableLaunchPresetIsReportedAndChangesNothing) {
  const fs::path factory = temp_ / "factory";
  // An empty uuid gives the preset a listing but no address to load from.
  write_preset(factory / "NoId.kovrapreset", "", "NoId", recorder_state(4, true));
  params().set_plain_values(std::vector<ParamValue>{{0, 2.0}});
  const std::optional<std::string> dir = factory.string();
  const struct {
    std::string query;
    std::string message;
  } cases[] = {
      {"Nope", "no preset matching \"Nope\"\n"},
      {"", "no preset matching \"\"\n"},
      {"say \"hi\"\n", "no preset matching \"say \\\"hi\\\"\\n\"\n"},
      // Listed and found by name, but a preset without uuid has no address to load from.
      {"NoId", "failed to load preset \"NoId\": preset not found\n"},
  };
  // One library is opened and shared by all cases; no case may change the parameters, which stay
  // at {2, 0, 0, 0}.
  const PresetLibrary library = open_run_preset_library(kOwner, dir);
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_preset_into_plugin(library, params(), c.query));
    // Each query is printed quoted and escaped: the quotes in the input become \" and its newline
    // becomes \n.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(values(), (std::vector<double>{2, 0, 0, 0}));
  }
}

TEST_F(PresetCommands, TheFirstSaveMakesAnUntitledPresetAndTheNextRewritesIt) {
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  params().set_plain_values(std::vector<ParamValue>{{0, 3.0}});
  save_current_preset(hooks);
  ASSERT_TRUE(hooks.current);
  const std::vector<fs::path> files = files_in(user_);
  ASSERT_EQ(files.size(), 1u);
  const std::string untitled = files[0].filename().string();
  // The name is "Untitled " and then only digits up to ".kovrapreset", whose 12 characters end the
  // name. For "Untitled 123.kovrapreset", size 24, the first non-digit after position 9 is at 12 =
  // 24 - 12.
  EXPECT_TRUE(untitled.starts_with("Untitled ") && untitled.ends_with(".kovrapreset") &&
              untitled.find_first_not_of("0123456789", 9) == untitled.size() - 12)
      << untitled;
  const auto first = parse_preset_file(read_bytes(files[0]));
  ASSERT_TRUE(first);
  // The current preset becomes the address built from the uuid written into the new file, and the
  // preset's name is the file's stem.
  EXPECT_EQ(*hooks.current, preset_uri(kOwner.vendor, kOwner.plugin_name, first->metadata.uuid));
  EXPECT_EQ(first->metadata.name, files[0].stem().string());

  params().set_plain_values(std::vector<ParamValue>{{0, 0.0}, {1, 1.0}});
  const std::string current = *hooks.current;
  // With a current preset, saving rewrites its file in place: same file list, same uuid, new
  // state.
  save_current_preset(hooks);
  EXPECT_EQ(hooks.current, current);
  EXPECT_EQ(files_in(user_), files);
  const auto second = parse_preset_file(read_bytes(files[0]));
  EXPECT_EQ(second->metadata.uuid, first->metadata.uuid);
  EXPECT_EQ(second->state, recorder_state(0, true));

  // Once the current preset's file is gone, the next save makes a new untitled preset.
  fs::remove(files[0]);
  // The current uuid no longer resolves to a file, so this save makes a new untitled preset
  // instead of failing.
  save_current_preset(hooks);
  ASSERT_EQ(files_in(user_).size(), 1u);
  EXPECT_NE(hooks.current, current);
}

TEST_F(PresetCommands, SaveAsAlwaysMakesANewPresetEvenWithinOneSecond) {
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  // Two save-as calls in a row each make their own file and their own current address.
  save_preset_as(hooks);
  const auto first = hooks.current;
  save_preset_as(hooks);
  ASSERT_TRUE(first && hooks.current);
  EXPECT_NE(*hooks.current, *first);
  EXPECT_EQ(files_in(user_).size(), 2u);

  // The same target twice, as two saves in one second would ask: the second gets its own file.
  const fs::path target = temp_ / "same" / "Untitled 100.kovrapreset";
  fs::create_directories(target.parent_path());
  const auto a = write_preset_file(target, recorder_state(1, false));
  // The second write to the same target gets " 2" in both its file name and its stored name, and a
  // uuid of its own; the first file keeps its state.
  const auto b = write_preset_file(target, recorder_state(2, false));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->path, target);
  EXPECT_EQ(b->path, temp_ / "same" / "Untitled 100 2.kovrapreset");
  EXPECT_EQ(b->name, "Untitled 100 2");
  EXPECT_NE(a->uuid, b->uuid);
  EXPECT_EQ(parse_preset_file(read_bytes(a->path))->state, recorder_state(1, false));
  EXPECT_EQ(parse_preset_file(read_bytes(b->path))->metadata.name, "Untitled 100 2");
}

TEST_F(PresetCommands, ResavingTheCurrentPresetKeepsItsDescription) {
  PresetMetadata meta;
  meta.uuid = kUuidA;
  meta.name = "Warm";
  meta.author = "Ana";
  meta.comment = "low end";
  meta.tags = {"dark"};
  meta.is_default = true;
  test::write_bytes(user_ / "Pads" / "Warm.kovrapreset",
                    test::preset_bytes(meta, recorder_state(1, false)));
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  // The current preset is named by address only; the save still finds its file in the "Pads"
  // subfolder through the uuid.
  hooks.current = preset_uri(kOwner.vendor, kOwner.plugin_name, kUuidA);

  params().set_plain_values(std::vector<ParamValue>{{0, 4.0}});
  save_current_preset(hooks);
  EXPECT_EQ(hooks.current, preset_uri(kOwner.vendor, kOwner.plugin_name, kUuidA));
  EXPECT_EQ(files_in(user_ / "Pads").size(), 1u);
  const auto saved = parse_preset_file(read_bytes(user_ / "Pads" / "Warm.kovrapreset"));
  ASSERT_TRUE(saved);
  meta.category = "Pads";  // the folder's category is now written into the header
  // Author, comment, tags and the default flag survive the resave, and only the state changes.
  EXPECT_EQ(saved->metadata, meta);
  EXPECT_EQ(saved->state, recorder_state(4, false));
}

TEST_F(PresetCommands, SaveShortcutsWithoutAUserFolderChangeNothing) {
  // With all three variables cleared, neither the POSIX nor the Windows data base resolves, so
  // there is no user folder.
  const quorvane::testing::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
  const quorvane::testing::ScopedEnv no_home("HOME", std::nullopt);
  const quorvane::testing::ScopedEnv no_app_data("APPDATA", std::nullopt);
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  ::testing::internal::CaptureStderr();
  save_current_preset(hooks);
  save_preset_as(hooks);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "save-as: no user preset directory available\n"
            "save-as: no user preset directory available\n");
  EXPECT_FALSE(hooks.current);

  PresetMetadata meta;
  meta.name = "Warm";
  ::testing::internal::CaptureStderr();
  // hooks.save fails with its own message and returns false.
  EXPECT_FALSE(hooks.save(meta));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to save preset: user preset directory could not be resolved\n");
}

TEST_F(PresetCommands, ListAndLoadCallbacksServeTheEditor) {
  const fs::path factory = temp_ / "factory";
  write_preset(factory / "Keys" / "EP.kovrapreset", kUuidB, "EP", recorder_state(2, false));
  write_preset(user_ / "Warm.kovrapreset", kUuidA, "Warm", recorder_state(4, true));
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), factory.string());

  const std::vector<PresetListItem> items = hooks.list();
  // The factory preset comes before the user preset here. Its label joins category and name with "
  // / ", and only the user item is marked is_user.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "Keys / EP");
  EXPECT_EQ(items[0].category, "Keys");
  EXPECT_FALSE(items[0].is_user);
  EXPECT_EQ(items[1].label, "Warm");
  EXPECT_EQ(items[1].uri, preset_uri(kOwner.vendor, kOwner.plugin_name, kUuidA));
  EXPECT_TRUE(items[1].is_user);

  // Loading by the listed URI applies that preset's state to the plugin parameters.
  EXPECT_TRUE(hooks.load(items[0].uri));
  EXPECT_EQ(values(), (std::vector<double>{2, 0, 0, 0}));
}

TEST_F(PresetCommands, APoisonedPluginLockStopsLoadsLoudlyAndSavesQuietly) {
  write_preset(user_ / "Warm.kovrapreset", kUuidA, "Warm", recorder_state(4, true));
  PresetHooks hooks = build_preset_hooks(kOwner, locked(), std::nullopt);
  poison();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(hooks.load("Warm"));
  save_preset_as(hooks);
  PresetMetadata meta;
  meta.name = "Other";
  EXPECT_FALSE(hooks.save(meta));
  // Only the load reports the poisoned lock; save-as and save fail without a word.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not lock plugin to load preset\n");
  EXPECT_FALSE(hooks.current);
  // Only the file written before poisoning exists, so neither save wrote anything.
  EXPECT_EQ(files_in(user_).size(), 1u);
}

}  // namespace
}  // namespace kovra::standalone
