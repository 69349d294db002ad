// Starting another program with one argument, and the Windows rule for writing an argument into
// a command line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kovra {

// The argument as one quoted piece of a Windows command line, read back unchanged by the C
// runtime's parser (and CommandLineToArgvW): wrapped in double quotes, a double quote escaped as
// \", the backslashes before a double quote (or before the closing quote) doubled, all other
// backslashes left alone. Always quoted, so that spaces, tabs and the commas some programs split
// on stay inside. Pure text: the same on every system, for any encoding that keeps ASCII as is.
std::string quote_windows_argument(std::string_view argument);

// Starts the desktop's file manager on the folder (Linux: "xdg-open", found on PATH; Windows:
// "explorer") with the folder as its only argument. The child is not waited for (on Linux it is
// reaped in the background) and its handle is released at once; a failure to start it is
// ignored.
void open_in_file_manager(const std::filesystem::path& folder);

}  // namespace kovra
