// The network guard of the test runs: preloaded (LD_PRELOAD) into every
// process a test run starts, it refuses every look-up of a name that is not
// this machine's and every connection or datagram to an address beyond
// loopback, and appends one line per refusal to the record file named by
// PELMORA_NET_GUARD_RECORD: what was asked, by which process, under which
// test (the command line of the process that ctest started). The ctest entry
// `network_stays_local` fails on a record that is not empty.
//
// Written here rather than taken from a package: no Debian package refuses
// and records by caller; it is a few wrappers over the C library's own.
// Windows programs under Wine may reach the network without passing through
// these functions; the network namespace of the run stops them all the same.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

// A file of /proc, whole (up to size - 1 bytes, NULs turned into spaces).
static size_t read_proc(pid_t pid, const char* name, char* out, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
  out[0] = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t got = read(fd, out, size - 1);
  close(fd);
  if (got <= 0) return 0;
  size_t n = (size_t)got;
  while (n > 0 && (out[n - 1] == '\0' || out[n - 1] == '\n')) --n;
  out[n] = '\0';
  for (size_t i = 0; i < n; ++i)
    if (out[i] == '\0' || out[i] == '\n') out[i] = ' ';
  return n;
}

static pid_t parent_of(pid_t pid) {
  char stat[512];
  if (read_proc(pid, "stat", stat, sizeof stat) == 0) return 0;
  const char* end = strrchr(stat, ')');  // the name in parentheses may hold anything
  int parent = 0;
  return end != NULL && sscanf(end + 1, " %*c %d", &parent) == 1 ? (pid_t)parent : 0;
}

// The process below ctest that this one descends from: the test itself.
static pid_t test_process(void) {
  pid_t pid = getpid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    pid_t parent = parent_of(pid);
    char name[64];
    if (parent <= 1 || read_proc(parent, "comm", name, sizeof name) == 0) break;
    if (strcmp(name, "ctest") == 0) return pid;
    pid = parent;
  }
  return 0;
}

static void record(const char* what, const char* target) {
  char name[64], command[240], test[1200] = "(not started by ctest)", line[1700];
  read_proc(getpid(), "comm", name, sizeof name);
  read_proc(getpid(), "cmdline", command, sizeof command);
  pid_t test_pid = test_process();
  if (test_pid > 0) read_proc(test_pid, "cmdline", test, sizeof test);
  int n = snprintf(line, sizeof line, "%s (pid %d, %s) asked for %s %s; test: %s\n", name, (int)getpid(), command,
                   what, target, test);
  if (n < 0) return;
  if (n >= (int)sizeof line) n = sizeof line - 1, line[n - 1] = '\n';
  const char* file = getenv("PELMORA_NET_GUARD_RECORD");
  int fd = file != NULL && *file != '\0' ? open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : 2;
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, (size_t)n);  // one write: lines of processes running at once stay whole
  (void)ignored;
  if (fd != 2) close(fd);
}

static int local_address(const struct sockaddr* address) {
  if (address == NULL) return 1;
  if (address->sa_family == AF_INET) {
    in_addr_t ip = ntohl(((const struct sockaddr_in*)address)->sin_addr.s_addr);
    return (ip >> 24) == 127 || ip == INADDR_ANY;  // 0.0.0.0 is this machine
  }
  if (address->sa_family == AF_INET6) {
    const struct in6_addr* ip = &((const struct sockaddr_in6*)address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(ip) || IN6_IS_ADDR_UNSPECIFIED(ip)) return 1;
    return IN6_IS_ADDR_V4MAPPED(ip) && (ip->s6_addr[12] == 127 || (ip->s6_addr32[3] == 0));
  }
  return 1;  // local sockets (D-Bus, X11, Wine's server), netlink
}

static void describe(const struct sockaddr* address, char* out, size_t size) {
  char ip[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address->sa_family == AF_INET) {
    const struct sockaddr_in* v4 = (const struct sockaddr_in*)address;
    inet_ntop(AF_INET, &v4->sin_addr, ip, sizeof ip);
    port = ntohs(v4->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const struct sockaddr_in6* v6 = (const struct sockaddr_in6*)address;
    inet_ntop(AF_INET6, &v6->sin6_addr, ip, sizeof ip);
    port = ntohs(v6->sin6_port);
  }
  snprintf(out, size, "%s port %u", ip, port);
}

// A name of this machine: the loopback names of /etc/hosts, the machine's
// own host name (Wine asks for it as it starts), and addresses written out
// that are this machine's.
static int local_name(const char* node) {
  static const char* const names[] = {"localhost", "localhost.", "ip6-localhost", "ip6-loopback"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strcasecmp(node, names[i]) == 0) return 1;
  char host[256];
  if (gethostname(host, sizeof host) == 0 && (host[sizeof host - 1] = '\0', strcasecmp(node, host) == 0)) return 1;
  struct sockaddr_in v4 = {.sin_family = AF_INET};
  if (inet_pton(AF_INET, node, &v4.sin_addr) == 1) return local_address((const struct sockaddr*)&v4);
  struct sockaddr_in6 v6 = {.sin6_family = AF_INET6};
  if (inet_pton(AF_INET6, node, &v6.sin6_addr) == 1) return local_address((const struct sockaddr*)&v6);
  return 0;
}

static const char* kind_of(const char* node) {
  unsigned char ip[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, node, ip) == 1 || inet_pton(AF_INET6, node, ip) == 1 ? "the address" : "the name";
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  if (node != NULL && !local_name(node)) {
    record(kind_of(node), node);
    return EAI_FAIL;
  }
  return NEXT(getaddrinfo)(node, service, hints, res);
}

struct hostent* gethostbyname(const char* name) {
  if (name != NULL && !local_name(name)) {
    record(kind_of(name), name);
    h_errno = NO_RECOVERY;
    return NULL;
  }
  return NEXT(gethostbyname)(name);
}

static int refuse_address(const char* what, const struct sockaddr* address) {
  char target[96];
  describe(address, target, sizeof target);
  record(what, target);
  errno = ENETUNREACH;
  return -1;
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  if (!local_address(address)) {
    // A datagram socket's connect sends nothing (Chromium connects one to
    // an outside address only to learn whether IPv6 routes): refused, not
    // recorded.
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM) {
      errno = ENETUNREACH;
      return -1;
    }
    return refuse_address("a connection to", address);
  }
  return NEXT(connect)(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address, socklen_t length) {
  if (!local_address(address)) return refuse_address("a datagram to", address);
  return NEXT(sendto)(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  if (message != NULL && !local_address((const struct sockaddr*)message->msg_name))
    return refuse_address("a datagram to", (const struct sockaddr*)message->msg_name);
  return NEXT(sendmsg)(fd, message, flags);
}
