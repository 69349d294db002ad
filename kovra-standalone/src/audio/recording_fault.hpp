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

// Why the host feeds the recorder nothing, or silence: `headline` is one line that leads with
// what failed ("not recording: " and why the output stream stopped; "desktop capture failed: "
// or "audio input failed: " and in a few words why), the reasons joined with "; ", empty while
// the host records as asked; `detail` is the capture side's whole error when it says more.
// Either cell may be null.
struct RecordingFault {
  std::string headline;
  std::string detail;
};
RecordingFault recording_fault(DeviceNameCell* output_fault, CaptureCells* capture);

// The host's status record the editor reads, one item a line: the fault's headline; when
// captured audio was lost, "captured audio was lost: " and what (the totals since the host
// started, so a new loss changes the line), else an empty line; the fault's detail. Lines that
// would end the record empty are left out.
std::string host_status_record(DeviceNameCell* output_fault, CaptureCells* capture);

// host_status_record over the two cells for the editor's callbacks; it waits for no lock of the
// audio side.
std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture);

}  // namespace kovra::standalone
