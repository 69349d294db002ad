// ctest-labels: unit asan
#include "kovra-standalone/src/presets/preset_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/files/path_text.hpp"

namespace kovra::standalone {
namespace {

TEST(SanitizeFileName, ReplacesRunsOfUnsafeCharactersAndTrimsTheEnds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a/b", "a-b"},
      {"a//b", "a-b"},
      {"a/-/b", "a---b"},  // an input "-" ends a run of replaced characters
      {"  My Preset. ", "My Preset"},
      {"..", ""},
      {" . - ", ""},
      {"a\"*:<>?\\|b", "a-b"},
      {"tab\there", "tab-here"},
      {"c1\xC2\x85x", "c1-x"},                   // U+0085 is a control character
      {"\xE2\x80\x83Name\xE3\x80\x80", "Name"},  // Unicode blanks at both ends
      {"/lead", "lead"},                         // a replaced character at an end is trimmed as "-"
      {"Bässe", "Bässe"},
      {"bad\xFFutf8", "bad\xFFutf8"},  // bytes that are not UTF-8 are kept
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(PresetUri, BuildsAndParsesAddresses) {
  const std::string uri = preset_uri("Quorvane-Music", "Quorvane-Recorder", "1234");
  EXPECT_EQ(uri, "kovra-preset://Quorvane-Music/Quorvane-Recorder/1234");
  const auto parsed = parse_preset_uri(uri);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendor, "Quorvane-Music");
  EXPECT_EQ(parsed->plugin, "Quorvane-Recorder");
  EXPECT_EQ(parsed->id, "1234");

  // Names are cleaned like file names on the way in.
  EXPECT_EQ(preset_uri("A/B", " Plug ", "x"), "kovra-preset://A-B/Plug/x");

  const auto deep = parse_preset_uri("kovra-preset://a/b/c/d");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->id, "c/d");

  for (const char* bad :
       {"kovra-preset://a/b", "kovra-preset://a/b/", "kovra-preset://", "kovra-preset:///b/c",
        "kovra-preset://a//c", "KOVRA-PRESET://a/b/c", "kovra-preset:/a/b/c", "a/b/c"}) {
    EXPECT_FALSE(parse_preset_uri(bad)) << bad;
  }
  // A preset without uuid has an address that names nothing.
  EXPECT_FALSE(parse_preset_uri(preset_uri("Quorvane-Music", "Quorvane-Recorder", "")));
}

using Env = std::map<std::string, std::string>;

EnvLookup lookup_in(const Env& vars) {
  return [&vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> utf8_of(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path_to_utf8(*path);
}

TEST(UserDataBase, PosixFollowsXdgDataHomeThenHome) {
  const struct {
    Env env;
    std::optional<std::filesystem::path> base;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"HOME", "/home/u/"}}, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data"},
      {{{"XDG_DATA_HOME", "/data"}}, "/data"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}}, "/home/u/.local/share"},
      {{}, std::nullopt},
      {{{"XDG_DATA_HOME", "relative"}}, std::nullopt},
      // An empty or relative HOME would place presets below whatever folder the program was
      // started in.
      {{{"HOME", ""}}, std::nullopt},
      {{{"HOME", "home/u"}}, std::nullopt},
      // APPDATA is Windows's; it means nothing here.
      {{{"APPDATA", "/roaming"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xdg_data_base(lookup_in(c.env)), c.base) << utf8_of(c.base).value_or("none");
  }
}

TEST(UserDataBase, WindowsIsAppDataWhenSet) {
  const struct {
    Env env;
    std::optional<std::string> base;
  } cases[] = {
      {{{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}}, "C:\\Users\\u\\AppData\\Roaming"},
      // UTF-8 inside, whatever code page the system would read a narrow path in.
      {{{"APPDATA", "C:\\Users\\Zo\xC3\xAB \xE6\x97\xA5\\AppData"}},
       "C:\\Users\\Zo\xC3\xAB \xE6\x97\xA5\\AppData"},
      {{}, std::nullopt},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_of(app_data_base(lookup_in(c.env))), c.base);
  }
}

TEST(UserPresetDir, SitsBelowThisSystemsDataFolder) {
#ifdef _WIN32
  const Env env{{"APPDATA", "C:\\Roaming"}, {"HOME", "/home/u"}};
  const std::filesystem::path base = "C:\\Roaming";
  const Env without{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}};
#else
  const Env env{{"APPDATA", "C:\\Roaming"}, {"HOME", "/home/u"}};
  const std::filesystem::path base = "/home/u/.local/share";
  const Env without{{"APPDATA", "C:\\Roaming"}, {"HOME", "home/u"}};
#endif
  EXPECT_EQ(user_preset_dir("Quorvane-Music", "Quorvane-Recorder", lookup_in(env)),
            base / "kovra" / "Quorvane-Music" / "Quorvane-Recorder" / "presets");
  EXPECT_EQ(user_preset_dir("Quorvane-Music", "Quorvane-Recorder", lookup_in(without)),
            std::nullopt);
  // The names are cleaned into one folder name each.
  EXPECT_EQ(user_preset_dir("A/B", "C:D", lookup_in(env)),
            base / "kovra" / "A-B" / "C-D" / "presets");
}

TEST(NewPresetUuid, IsAVersionFourUuidAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string uuid = new_preset_uuid();
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t k = 0; k < uuid.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(uuid[k], '-');
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[k])) &&
                    !std::isupper(static_cast<unsigned char>(uuid[k])))
            << uuid;
      }
    }
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace kovra::standalone
