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

// The reasons that hold now, joined with "; "; empty while the host records as asked. Either
// cell may be null.
std::string recording_fault_text(DeviceNameCell* output_fault, CaptureCells* capture);

// The host's status record the editor reads: the fault text of recording_fault_text, and when
// captured audio was lost, a second line "captured audio was lost: " and what (the totals since
// the host started, so a new loss changes the line).
std::string host_status_record(DeviceNameCell* output_fault, CaptureCells* capture);

// host_status_record over the two cells for the editor's callbacks; it waits for no lock of the
// audio side.
std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture);

}  // namespace kovra::standalone
