/*
 * Gives the user data base the same value as app_data_base, for the same environment.
 */
#include "kovra-standalone/src/presets/preset_names.hpp"

namespace kovra::standalone {

std::optional<std::filesystem::path> user_data_base(const EnvLookup& env) {
  return app_data_base(env);
}

}  // namespace kovra::standalone
