/*
 * Checks two pure decisions of the standalone run. Author defaults fill only the input and output
 * switches the settings leave unset, each on its own. The choice of run kind follows a fixed
 * precedence when several flags are set.
 */
#include "kovra-standalone/src/run/run.hpp"

#include <gtest/gtest.h>

namespace kovra::standalone {
namespace {

TEST(ApplyDefaults, AuthorDefaultsFillOnlyWhatTheSettingsLeftUnset) {
  const std::optional<bool> unset;
  const struct {
    std::optional<bool> given;
    std::optional<bool> author;
    std::optional<bool> want;
  } cases[] = {
      {unset, unset, unset}, {unset, true, true}, {unset, false, false},
      {false, true, false},  {true, false, true}, {true, unset, true},
  };
  // The given setting always wins when present, whichever default the author sets, and an unset
  // setting with no author default stays unset.
  for (const auto& c : cases) {
    HostSettings options;
    options.input_enabled = c.given;
    options.output_enabled = c.given;
    const HostSettings applied = apply_defaults(options, Defaults{c.author, c.author});
    EXPECT_EQ(applied.input_enabled, c.want);
    EXPECT_EQ(applied.output_enabled, c.want);
  }
  // The two settings are independent of each other.
  const HostSettings mixed = apply_defaults(HostSettings{}, Defaults{true, std::nullopt});
  EXPECT_EQ(mixed.input_enabled, true);
  EXPECT_EQ(mixed.output_enabled, std::nullopt);
}

TEST(ChooseRun, ListCommandsComeFirstInTheirOrder) {
  // Sets each listed bool member through its pointer-to-member on default settings, then asks
  // choose_run for a kind.
  const auto with = [](std::initializer_list<bool HostSettings::*> flags) {
    HostSettings options;
    for (bool HostSettings::*flag : flags) options.*flag = true;
    return choose_run(options);
  };
  using O = HostSettings;
  // Precedence, traced by removing the winning flag each time: devices, then MIDI, presets, bus
  // layouts, headless, and windowed when no list or headless flag is set.
  EXPECT_EQ(
      with({&O::headless, &O::list_bus_layouts, &O::list_presets, &O::list_midi, &O::list_devices}),
      RunKind::ListDevices);
  EXPECT_EQ(with({&O::headless, &O::list_bus_layouts, &O::list_presets, &O::list_midi}),
            RunKind::ListMidi);
  EXPECT_EQ(with({&O::headless, &O::list_bus_layouts, &O::list_presets}), RunKind::ListPresets);
  EXPECT_EQ(with({&O::headless, &O::list_bus_layouts}), RunKind::ListBusLayouts);
  EXPECT_EQ(with({&O::headless, &O::verbose}), RunKind::Headless);
  EXPECT_EQ(with({&O::qwerty_keys}), RunKind::Windowed);
}

}  // namespace
}  // namespace kovra::standalone
