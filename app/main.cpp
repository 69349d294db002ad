#include <cstdio>

int main() {
  std::fputs("quorvane_recorder_standalone: the standalone host is not built yet\n", stderr);
  return 1;
}
