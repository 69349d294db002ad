// The standalone window's title.
#pragma once

#include <string>
#include <string_view>

#include "kovra-standalone/src/base/capture_source.hpp"

namespace kovra::standalone {

// The plug-in's name, with " — Mic / Audio Input" or " — Desktop Audio" for those sources.
std::string window_title(std::string_view plugin_name, CaptureSource source);

}  // namespace kovra::standalone
