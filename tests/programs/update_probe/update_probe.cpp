// A small program that the update tests serve as the new launcher package:
// once installed over a copy of the launcher, running the copy prints this.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // no carriage return before the line feed
#endif
  std::fputs("update probe 1.0.0\n", stdout);
  return 0;
}
