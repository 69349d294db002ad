// Single-line text fields over a std::string, on the sunken background the editor's text
// fields use (the darkest fill), whatever the frame colour of the other widgets is.
#pragma once

#include <cstddef>
#include <string>

namespace quorvane {

// Edits `text` in place; `hint` (or none) shows while it is empty. True when the text changed.
bool string_field(const char* id, const char* hint, std::string& text);

// As string_field, for a text that may hold at most `max_bytes` bytes (UTF-8): an edit that
// would leave it longer is undone whole and `refused` set for this frame. A text already longer
// may still be shortened.
bool bounded_string_field(const char* id, const char* hint, std::string& text,
                          std::size_t max_bytes, bool& refused);

}  // namespace quorvane
