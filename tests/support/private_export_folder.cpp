// Every test process saves clips into a private export folder of its own, removed when the
// process ends, unless the environment already names one: no test writes into (or reads the
// clips of) the user's folder or that of a test running beside it. Tests about the folder
// itself set or clear QUORVANE_RECORDER_EXPORT_DIR as they need.
#include "platform/files/path_text.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

struct PrivateExportFolder {
  PrivateExportFolder() {
    // An empty setting counts as none, as it does for the program.
    if (!kovra::environment_text("QUORVANE_RECORDER_EXPORT_DIR") && !folder.path().empty()) {
      set_environment("QUORVANE_RECORDER_EXPORT_DIR", kovra::path_to_utf8(folder.path()));
    }
  }
  TempFolder folder;
};

const PrivateExportFolder private_export_folder;

}  // namespace
}  // namespace quorvane::testing
