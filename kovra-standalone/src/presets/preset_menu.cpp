/*
 * Menu actions built on PresetHooks: list gives the items in order, load applies an item by its
 * uri, and current remembers the last item loaded. Each action asks list again, so it always works
 * on the present list, and a load that fails leaves current unchanged.
 */
#include "kovra-standalone/src/presets/preset_menu.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kovra-standalone/src/presets/preset_names.hpp"

namespace kovra::standalone {
namespace {

void load_item(PresetHooks& hooks, const PresetListItem& item) {
  if (hooks.load(item.uri)) hooks.current = item.uri;
}

}  // namespace

std::optional<std::string> current_user_preset(const PresetHooks& hooks) {
  if (!hooks.current) return std::nullopt;
  const std::string current = *hooks.current;  // the list callback may replace it
  const std::vector<PresetListItem> items = hooks.list();
  // The current preset must still be in the list and be a user preset; a factory or pack preset
  // gives none.
  const auto found = std::find_if(items.begin(), items.end(), [&](const PresetListItem& item) {
    return item.uri == current && item.is_user;
  });
  if (found == items.end()) return std::nullopt;
  return found->label;
}

bool has_current_user_preset(const PresetHooks& hooks) {
  return current_user_preset(hooks).has_value();
}

std::string save_preset_label(const PresetHooks& hooks) {
  const std::optional<std::string> label = current_user_preset(hooks);
  if (!label) return "Save Preset";
  return "Save Preset (" + sanitize_file_name(*label) + "." + std::string(kPresetExtension) + ")";
}

void load_preset_by_name(PresetHooks& hooks, std::string_view label) {
  const std::vector<PresetListItem> items = hooks.list();
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const PresetListItem& item) { return item.label == label; });
  // Labels may repeat; only the first item with this label is loaded.
  if (found != items.end()) load_item(hooks, *found);
}

void step_preset(PresetHooks& hooks, int delta) {
  const std::vector<PresetListItem> items = hooks.list();
  if (items.empty()) return;
  const auto n = static_cast<std::ptrdiff_t>(items.size());
  const auto current =
      hooks.current
          ? std::find_if(items.begin(), items.end(),
                         [&](const PresetListItem& item) { return item.uri == *hooks.current; })
          : items.end();
  // With no current preset, or one no longer listed, a negative delta picks the last item and any
  // other delta picks the first.
  std::ptrdiff_t target = delta < 0 ? n - 1 : 0;
  if (current != items.end()) {
    // delta % n lies strictly between -n and n, and adding n keeps the sum non-negative. For
    // example, n = 5, index 0 and delta -1 give (0 - 1 + 5) % 5 = 4, and index 3 with delta 7
    // gives (3 + 2 + 5) % 5 = 0.
    target = ((current - items.begin()) + delta % n + n) % n;
  }
  load_item(hooks, items[static_cast<std::size_t>(target)]);
}

}  // namespace kovra::standalone
