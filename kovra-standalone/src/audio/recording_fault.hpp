// Why the host feeds the recorder nothing, or silence in place of the source the user chose:
// the output stream that drives every recorded block has stopped, or the capture source failed
// or is being reopened. The editor asks for it through its host callbacks (the status record),
// so its header can say why nothing is recorded instead of showing REC over a frozen level.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kovra-standalone/src/audio/output_worker.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"

namespace kovra::standalone {

// The reasons that hold now, empty while the host records as asked: one line that leads with
// what failed ("not recording: " and why the output stream stopped; "desktop capture failed: "
// or "audio input failed: " and in a few words why), the reasons joined with "; ", then, after a
// line break, the capture side's whole error text when it says more. Either cell may be null.
std::string recording_fault_text(DeviceNameCell* output_fault, CaptureCells* capture);

// A reader of the two cells for the editor's callbacks; it waits for no lock of the audio side.
std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture);

}  // namespace kovra::standalone
