// Every test process saves clips into a private export folder of its own, removed when the
// process ends, unless the environment already names one: no test writes into (or reads the
// clips of) the user's folder or that of a test running beside it. Tests about the folder
// itself set or clear QUORVANE_RECORDER_EXPORT_DIR as they need.
#include <stdlib.h>

#include "tests/support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

struct PrivateExportFolder {
  PrivateExportFolder() {
    // An empty setting counts as none, as it does for the program.
    const char* set = ::getenv("QUORVANE_RECORDER_EXPORT_DIR");
    if ((set == nullptr || *set == '\0') && !folder.path().empty()) {
      ::setenv("QUORVANE_RECORDER_EXPORT_DIR", folder.path().c_str(), 1);
    }
  }
  TempFolder folder;
};

const PrivateExportFolder private_export_folder;

}  // namespace
}  // namespace quorvane::testing
