// The "text/uri-list" that file managers hand over when files are dragged onto a window.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kovra::window {

// Local files named by the list, in its order: "file:" URIs with an empty host or "localhost",
// percent-decoded. Comment lines, other schemes, other hosts and names that decode to a zero
// byte or a relative path are left out.
std::vector<std::filesystem::path> parse_uri_list(std::string_view list);

}  // namespace kovra::window
