// The standalone window's view of the recorder for preset tests: its parameters behind the
// plug-in lock, and a user preset folder inside the test's own folder (by the rule of either
// system).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kovra-standalone/src/presets/preset_names.hpp"
#include "kovra-standalone/src/presets/presets.hpp"
#include "platform/concurrency/poison_mutex.hpp"
#include "platform/files/path_text.hpp"
#include "src/descriptor.hpp"
#include "src/params.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra::test {

// Vendor and plug-in name pick the user preset folder; the identity is the recorder's own.
inline const standalone::PresetOwner kRecorderOwner{"Quorvane-Music", "Quorvane-Recorder",
                                                    quorvane::kPluginIdentity};

class PresetPluginRig : public ::testing::Test {
 protected:
  PresetPluginRig() {
    // Members are set up before the constructor body runs, so the ScopedEnv members have already
    // pointed XDG_DATA_HOME, HOME and APPDATA into temp_ when user_preset_dir reads the
    // environment, and the folder lands inside the test's own folder.
    user_ = *standalone::user_preset_dir(kRecorderOwner.vendor, kRecorderOwner.plugin_name);
  }

  quorvane::RecorderParams& params() { return **plugin_.lock(); }

  standalone::LockedParams locked() {
    // Runs `use` on the parameters while holding the plug-in lock; on a poisoned lock it returns
    // false without calling `use`.
    return [this](const std::function<void(Params&)>& use) {
      auto guard = plugin_.lock();
      if (guard.poisoned()) return false;
      use(**guard);
      return true;
    };
  }

  // Throws while the guard is held, so the plug-in lock is left in the state that locked() reports
  // as poisoned.
  void poison() {
    try {
      auto guard = plugin_.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  std::vector<double> values() {
    std::vector<double> out;
    for (const ParamValue& v : params().param_ids_and_values()) out.push_back(v.value);
    return out;
  }

  // Declared before the ScopedEnv members that name paths under it, so it exists first and is
  // destroyed last, after the variables are put back.
  quorvane::testing::TempFolder temp_;
  const quorvane::testing::ScopedEnv data_home_{"XDG_DATA_HOME", path_to_utf8(temp_ / "data")};
  const quorvane::testing::ScopedEnv home_{"HOME", path_to_utf8(temp_ / "home")};
  const quorvane::testing::ScopedEnv app_data_{"APPDATA", path_to_utf8(temp_ / "appdata")};
  std::filesystem::path user_;
  PoisonMutex<std::shared_ptr<quorvane::RecorderParams>> plugin_{quorvane::params_new()};
};

}  // namespace kovra::test
