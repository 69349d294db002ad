// Fitting the texts of a clip browser row into its width: a text that does not fit loses
// characters where they matter least and shows "…" in their place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "src/clip_list.hpp"

namespace quorvane {

// The width of a text in points, in the font and size it is drawn with.
using TextWidth = std::function<float(std::string_view)>;

// The text whole when it fits, else its start and its end around "…", the end getting the
// larger share.
std::string shorten_middle(const TextWidth& width_of, std::string_view text, float width);

// The text whole when it fits, else as much of its start as fits before "…" (white space and
// separators before the cut dropped); "…" alone when nothing fits.
std::string shorten_end(const TextWidth& width_of, std::string_view text, float width);

// A structured row's info line in `width` points: whole when it fits; else the kind (type and
// form) is shortened, then left out, so that tempo, key and take stay whole; only when those
// three alone do not fit is the key shortened.
std::string fit_info_line(const TextWidth& width_of, const ClipInfoParts& parts, float width);

}  // namespace quorvane
