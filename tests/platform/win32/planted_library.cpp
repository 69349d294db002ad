// A library that the tests place beside their programs under a name the system folder does not
// have: what a library planted next to the program would be.
extern "C" __declspec(dllexport) int kovra_planted_library_marker() {
  return 1;
}
