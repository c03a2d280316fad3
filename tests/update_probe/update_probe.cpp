// A small program that the update tests serve as the new launcher package:
// once installed over a copy of the launcher, running the copy prints this.
#include <cstdio>

int main() {
  // Written as bytes, so that Windows' text mode adds no carriage return.
  std::fwrite("update probe 1.0.0\n", 1, 19, stdout);
  return 0;
}
