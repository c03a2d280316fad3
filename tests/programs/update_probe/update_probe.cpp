// A small program that the update tests serve as the new launcher package:
// once installed over a copy of the launcher, running the copy prints this.
#include <cstdio>

int main() {
  std::puts("update probe 1.0.0");
  return 0;
}
