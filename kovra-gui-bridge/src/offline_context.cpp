/*
 * Builds the host callbacks for an editor with no host: reads go to the shared parameter set,
 * writes and messages are dropped, and the transport is a fixed value returned on every call.
 */
#include "kovra-gui-bridge/src/offline_context.hpp"

#include <cstdio>
#include <string>

namespace kovra::gui {

EditorContext offline_host_context(std::shared_ptr<Params> params) {
  auto callbacks = std::make_shared<HostCallbacks>();
  callbacks->begin_edit = [](std::uint32_t) {};
  callbacks->set_normalized = [](std::uint32_t, double) {};
  callbacks->end_edit = [](std::uint32_t) {};
  // Resize requests are always refused.
  callbacks->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
  // An id the parameter set does not know reads as 0.5 normalized and 0.0 plain.
  callbacks->get_normalized = [params](std::uint32_t id) {
    return params->get_normalized(id).value_or(0.5);
  };
  callbacks->get_plain = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
  callbacks->format_value = [params](std::uint32_t id) {
    const double plain = params->get_plain(id).value_or(0.0);
    // Without a parameter-specific text, the plain value is printed with two decimals, so 0.5
    // becomes "0.50".
    if (auto text = params->format_param_value(id, plain)) return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", plain);
    return std::string(buffer);
  };
  callbacks->meter_value = [](std::uint32_t) { return 0.0f; };
  callbacks->read_record = [] { return std::vector<std::uint8_t>{}; };
  callbacks->post_message = [](std::vector<std::uint8_t>) {};
  callbacks->transport = [] {
    TransportInfo info;
    info.tempo = 120.0;
    info.position_samples = 96000;
    info.position_seconds = 0.0;
    info.position_beats = 4.0;
    info.time_sig_numerator = 4;
    info.time_sig_denominator = 4;
    info.playing = true;
    return info;
  };
  return EditorContext{std::move(callbacks), std::move(params), nullptr};
}

}  // namespace kovra::gui
