// The spectral channel's job: one round of analysis of the recorder's current ring behind its
// published write position. The editor posts SpectralRequests (spectral.hpp) when
// spectral_analysis_wanted says the store is missing, stale or incomplete.
#pragma once

#include "src/dsp/spectral.hpp"

namespace quorvane {

class RecorderParams;

// Analyses up to 64 hops of the recorder's ring, unless the instance is closing; the request's
// token is released when it returns.
void spectral_job(SpectralRequest request, const RecorderParams& params);

}  // namespace quorvane
