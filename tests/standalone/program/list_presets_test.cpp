// ctest-labels: unit asan
// --list-presets as a user runs it: the built program with a private home folder.
#include <gtest/gtest.h>

#include "tests/support/preset_files.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using kovra::test::write_preset;

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";
// The user preset folder below the data folder: $HOME/.local/share when only HOME is set, or
// XDG_DATA_HOME when that is set.
const std::string kUserTail = "kovra/Quorvane-Music/Quorvane-Recorder/presets";

// Prepends --list-presets to args. HOME, XDG_DATA_HOME and KOVRA_STANDALONE_ variables are dropped
// from the inherited environment, so only env can decide where the user folder is.
kovra::test::ProcessResult list_presets(const std::map<std::string, std::string>& env,
                                        const std::vector<std::string>& args = {},
                                        const std::string& program = kProgram) {
  kovra::test::ProcessOptions options;
  options.env = env;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "HOME", "XDG_DATA_HOME"};
  std::vector<std::string> all = {"--list-presets"};
  all.insert(all.end(), args.begin(), args.end());
  return kovra::test::run_process(program, all, options);
}

// With neither HOME nor XDG_DATA_HOME there is no user folder to name. With HOME alone, the hint
// points at HOME/.local/share followed by kUserTail.
TEST(ListPresets, AnEmptyLibrarySaysSoOnStandardError) {
  quorvane::testing::TempFolder home;
  const auto without_home = list_presets({});
  EXPECT_EQ(without_home.exit_status, 0);
  EXPECT_EQ(without_home.out, "");
  EXPECT_EQ(without_home.err, "no presets for Quorvane-Recorder\n");

  const auto with_home = list_presets({{"HOME", home.path().string()}});
  EXPECT_EQ(with_home.exit_status, 0);
  EXPECT_EQ(with_home.out, "");
  EXPECT_EQ(with_home.err, "no presets for Quorvane-Recorder\n(user presets would live in " +
                               (home.path() / ".local/share" / kUserTail).string() + ")\n");
}

// Warm sits at the top of the user folder (shown as "-"), Sub is in its subfolder Bass, and Kick
// is under packs/Drums, so it is listed as a pack. Stray lies outside every folder and must not
// appear. The expected output lists factory, then user, then pack, in columns 9 and 15 characters
// wide.
TEST(ListPresets, PrintsUserPackAndFactoryPresetsInOrder) {
  quorvane::testing::TempFolder temp;
  const fs::path user = temp.path() / "data" / kUserTail;
  const fs::path factory = temp.path() / "factory";
  write_preset(user / "Warm.kovrapreset", "aaaaaaaa-0000-4000-8000-000000000001", "Warm");
  write_preset(user / "Bass" / "Sub.kovrapreset", "", "Sub");
  write_preset(user / "packs" / "Drums" / "k.kovrapreset", "", "Kick");
  write_preset(factory / "Init.kovrapreset", "", "Init");
  write_preset(temp.path() / "elsewhere" / "Stray.kovrapreset", "", "Stray");

  // HOME points at a folder that does not exist, so the user presets can only come from
  // XDG_DATA_HOME.
  const std::map<std::string, std::string> env = {
      {"XDG_DATA_HOME", (temp.path() / "data").string()},
      {"HOME", (temp.path() / "missing").string()}};
  const auto result = list_presets(env, {"--presets-dir", factory.string()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "factory  -              Init\n"
            "user     -              Warm\n"
            "user     Bass           Sub\n"
            "pack     Drums          Kick\n");
  EXPECT_EQ(result.err, "");

  // The environment variable names the factory folder as well.
  const auto by_env = list_presets({{"KOVRA_STANDALONE_PRESETS_DIR", factory.string()}});
  // No data folder is set here, so only the factory preset is listed.
  EXPECT_EQ(by_env.out, "factory  -              Init\n");
}

// A copy of the program in temp/bin finds "<program name>.presets" beside itself. No
// --presets-dir, a plain file, and a missing path each fall back to that folder without any
// message.
TEST(ListPresets, TheFactoryFolderBesideTheProgramServesWhenPresetsDirIsNoFolder) {
  quorvane::testing::TempFolder temp;
  const fs::path program = temp.path() / "bin" / "quorvane_recorder_standalone";
  fs::create_directories(program.parent_path());
  fs::copy_file(kProgram, program);
  // The copy must be executable for run_process to start it.
  fs::permissions(program, fs::perms::owner_all);
  write_preset(temp.path() / "bin" / "quorvane_recorder_standalone.presets" / "B.kovrapreset", "",
               "Bundled");
  // A plain file, so --presets-dir names something that exists but is not a folder.
  const fs::path not_a_folder = temp.write("file.txt");

  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"--presets-dir", not_a_folder.string()},
           {"--presets-dir", (temp.path() / "missing").string()}}) {
    const auto result = list_presets({}, args, program.string());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "factory  -              Bundled\n");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
