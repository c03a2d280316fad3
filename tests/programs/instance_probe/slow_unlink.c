// Preloaded into the instance probes: every removal of the instance socket
// takes 50 ms, which widens the moment between a start finding the socket
// dead and removing it, where racing starts used to trip over each other.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

int unlink(const char* path) {
  static int (*real)(const char*) = 0;
  if (real == 0) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  if (path != 0 && strstr(path, "instance.sock") != 0) usleep(50000);
  return real(path);
}
