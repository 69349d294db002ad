// What the processor the program runs on can execute, for code that picks a form at run time.
#pragma once

namespace kovra {

// Whether AVX2 instructions run here: the processor has them and the system saves their
// registers. False where this build cannot ask.
bool cpu_runs_avx2();

}  // namespace kovra
