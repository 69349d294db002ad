// The file lists that drag sources offer as "text/uri-list".
#include "platform/window/uri_list.hpp"

#include <gtest/gtest.h>

namespace kovra::window {
namespace {

TEST(UriList, LocalFilesAreDecodedAndEverythingElseIsLeftOut) {
  // Mixes CRLF and bare LF endings, a comment line, a remote host, another scheme, bad and nul
  // escapes and a relative form.
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/me/take%201.wav\r\n"
      "file://localhost/tmp/b.wav\r\n"
      "FILE:///tmp/upper.wav\n"
      "file://otherhost/tmp/remote.wav\r\n"
      "http://example.org/x.wav\r\n"
      "file:///tmp/nul%00.wav\r\n"
      "file:///tmp/bad%zz.wav\r\n"
      "file:relative.wav\r\n"
      "file:///tmp/q%3Fmark.wav?query#frag\r\n"
      "file:///tmp/caf%C3%A9.wav";
  // Only local file URIs stay, in input order: empty or localhost hosts, any scheme case, escapes
  // decoded, query and fragment dropped.
  const std::vector<std::filesystem::path> expected = {
      "/home/me/take 1.wav", "/tmp/b.wav", "/tmp/upper.wav", "/tmp/q?mark.wav", "/tmp/café.wav"};
  EXPECT_EQ(parse_uri_list(list), expected);
  EXPECT_TRUE(parse_uri_list("").empty());
  // An escape with too few hex digits drops the entry.
  EXPECT_TRUE(parse_uri_list("file:///tmp/x%4").empty()) << "a cut-off escape";
}

}  // namespace
}  // namespace kovra::window
