/*
 * Runs the single-instance election and hand-off with a lock file and a Unix stream socket inside
 * a folder that only this user can reach. InstanceStart::begin loops until it either takes an
 * exclusive flock on instance.lock, then binds and listens on instance.sock and passes both
 * descriptors to Handles, or connects to the holder's socket, sends its hand-off line and waits
 * for "ok". The winning guard's Server runs one thread that polls a wake pipe, the listener and
 * every pending connection, reads each connection up to its first newline, answers it, calls
 * deliver and closes it.
 */
#include "shell/logic/single_instance.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/environment.hpp"
#include "core/json.hpp"
#include "core/os_error.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// Caps a hand-off line at 1 MiB on both the sending and the receiving side.
constexpr std::size_t kMaxMessage = 1 << 20;
// At most this many connections wait to be read at once; more are closed as soon as they are
// accepted.
constexpr std::size_t kMaxPending = 32;
// A second start waits this long for the running instance, which may still
// be starting up, to listen and to answer.
constexpr int kReadTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 20000;

std::string system_error(std::string_view what) { return fmt::format("{}: {}", what, os_error_message(errno)); }

Status private_dir(const fs::path& dir) {
  // An existing path is accepted here and then checked below, so a folder made earlier by another
  // user is refused rather than reused.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error("cannot create " + dir.string()));
  struct stat info {};
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &info) != 0) return fail(system_error("cannot inspect " + dir.string()));
  // Any group or other permission bit, such as 0755, refuses the folder.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    return fail(fmt::format("{} is not a private folder of this user", dir.string()));
  return {};
}

Result<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path exactly as long as the array is refused
  // too.
  if (socket.string().size() >= sizeof address.sun_path) return fail("the instance socket path is too long");
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  return address;
}

bool wait_for(int fd, short events, int timeout_ms = kReadTimeoutMs) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> read_line(int fd, int timeout_ms = kReadTimeoutMs) {
  std::string line;
  char buffer[4096];
  // Bytes after the first newline are dropped; only the first line counts.
  while (line.size() < kMaxMessage) {
    if (!wait_for(fd, POLLIN, timeout_ms)) return std::nullopt;
    auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED reports the credentials of the connected process, so this holds only when its uid
  // equals ours.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

struct Fd {
  int value = -1;
  ~Fd() {
    if (value >= 0) ::close(value);
  }
  // Hands the descriptor to a new owner so that the destructor no longer closes it.
  int release() { return std::exchange(value, -1); }
};

}  // namespace

struct InstanceGuard::Handles {
  int listen_fd = -1;
  int lock_fd = -1;
  fs::path socket;

  ~Handles() {
    if (listen_fd >= 0) {
      ::close(listen_fd);
      // The socket goes while the lock is still held, so that it is never
      // the socket of the next instance.
      ::unlink(socket.c_str());
    }
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

void InstanceGuard::Free::operator()(Handles* handles) const { delete handles; }

Result<fs::path> instance_socket_dir(std::string_view identifier) {
  // The session's runtime folder when it is a private one, else a private
  // folder of this user under /tmp.
  if (auto runtime = environment::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && fs::path(*runtime).is_absolute()) {
    // A runtime folder that fails the private check falls through to the /tmp folder.
    if (private_dir(*runtime)) {
      const fs::path dir = fs::path(*runtime) / identifier;
      if (auto status = private_dir(dir); !status) return std::move(status).take_error();
      return dir;
    }
  }
  // With identifier "app" and uid 1000 this is /tmp/app-1000.
  const fs::path dir = fs::path("/tmp") / fmt::format("{}-{}", identifier, ::getuid());
  if (auto status = private_dir(dir); !status) return std::move(status).take_error();
  return dir;
}

fs::path instance_endpoint(const fs::path& dir) { return dir / "instance.sock"; }

Result<InstanceStart> InstanceStart::begin(const fs::path& dir, const Handoff& mine) {
  const fs::path socket = instance_endpoint(dir);
  const fs::path lock = dir / "instance.lock";
  auto address = address_of(socket);
  if (!address) return std::move(address).take_error();

  // The 20 s deadline covers both the retries and the wait for the holder's answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  for (;;) {
    // The election: whoever holds the lock is the running instance. The
    // lock goes with its holder's end, however it ends, so a crash leaves
    // nothing that two later starts could both take for theirs.
    Fd held{::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (held.value < 0) return fail(system_error("cannot open " + lock.string()));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; a lock that is
    // not won is released when held closes at the end of the iteration.
    if (::flock(held.value, LOCK_EX | LOCK_NB) == 0) {
      // A socket left by an ended instance goes; nobody else can bind now.
      ::unlink(socket.c_str());
      // Non-blocking, so the server thread's accept4 drains the queue and stops on EAGAIN instead
      // of blocking; an earlier socket file at the path is unlinked first because bind fails on an
      // existing one.
      Fd server{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
      if (server.value < 0) return fail(system_error("cannot open a socket"));
      if (::bind(server.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return fail(system_error("cannot listen on " + socket.string()));
      ::chmod(socket.c_str(), 0600);
      if (::listen(server.value, 8) != 0) return fail(system_error("cannot listen on " + socket.string()));
      // From here Handles owns both descriptors; its destructor unlinks the socket before the lock
      // goes.
      std::unique_ptr<InstanceGuard::Handles, InstanceGuard::Free> handles(new InstanceGuard::Handles);
      handles->listen_fd = server.release();
      handles->lock_fd = held.release();
      handles->socket = socket;
      InstanceStart start;
      start.guard.emplace(InstanceGuard(std::move(handles)));
      return start;
    }
    if (errno != EWOULDBLOCK) return fail(system_error("cannot lock " + lock.string()));

    // Another process is the running instance: hand over once it listens.
    Fd client{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.value < 0) return fail(system_error("cannot open a socket"));
    // ENOENT (nothing bound yet) or ECONNREFUSED (bound but not listening) means the holder is
    // still starting or has just ended, so the loop retries the lock every 20 ms.
    if (::connect(client.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      // Refused before anything is sent, so the hand-off reaches no process of another user.
      if (!peer_is_this_user(client.value)) return fail("the instance socket belongs to another user");
      if (!send_all(client.value, encode_handoff(mine))) return fail("the running instance did not take the hand-off");
      // Waits up to 20 s, because the running instance answers only after reading the whole line.
      auto answer = read_line(client.value, kAnswerTimeoutMs);
      if (!answer || *answer != "ok") return fail("the running instance did not take the hand-off");
      InstanceStart start;
      start.handed_over = true;
      return start;
    }
    if (errno != ECONNREFUSED && errno != ENOENT) return fail(system_error("cannot reach the running instance"));
    if (std::chrono::steady_clock::now() >= deadline) return fail("cannot become the running instance or reach it");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The guard's thread: one poll over the listening socket, a wake-up pipe
// and every connection that has not yet sent its whole message.
struct InstanceGuard::Server {
  struct Pending {
    Fd fd;
    std::string data;
    std::chrono::steady_clock::time_point deadline;
  };

  Server(int listen_fd, std::function<void(Handoff)> deliver, std::chrono::milliseconds read_limit)
      : listen_fd(listen_fd), deliver(std::move(deliver)), read_limit(read_limit) {}

  int listen_fd;
  std::function<void(Handoff)> deliver;
  std::chrono::milliseconds read_limit;
  // Written to by the destructor so that the poll in run returns and the thread ends.
  int wake[2] = {-1, -1};
  std::thread thread;
  std::vector<std::unique_ptr<Pending>> pending;

  ~Server() {
    if (thread.joinable()) {
      // Any byte works; run ends on any event on the read end.
      char byte = 1;
      (void)!::write(wake[1], &byte, 1);
      thread.join();
    }
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  void accept_waiting() {
    for (;;) {
      Fd peer{::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
      if (peer.value < 0) return;
      // Not releasing the Fd closes the connection here; the loop continues until accept4 finds
      // the queue empty.
      if (!peer_is_this_user(peer.value) || pending.size() >= kMaxPending) continue;
      auto entry = std::make_unique<Pending>();
      entry->fd.value = peer.release();
      entry->deadline = std::chrono::steady_clock::now() + read_limit;
      pending.push_back(std::move(entry));
    }
  }

  // False when the connection is done with (answered or dropped).
  bool read_some(Pending& peer) {
    char buffer[4096];
    for (;;) {
      auto got = ::recv(peer.fd.value, buffer, sizeof buffer, 0);
      // No more data for now: the connection stays pending until the next poll.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (got < 0 && errno == EINTR) continue;
      // A peer that closes before sending a line feed is dropped without an answer.
      if (got <= 0) return false;
      peer.data.append(buffer, static_cast<std::size_t>(got));
      if (auto end = peer.data.find('\n'); end != std::string::npos) {
        auto handoff = decode_handoff(std::string_view(peer.data).substr(0, end));
        if (!handoff) return false;
        // The answer goes out before deliver runs, so the waiting start can exit without waiting
        // for deliver's work.
        send_all(peer.fd.value, "ok\n");
        deliver(std::move(*handoff));
        return false;
      }
      // Checked only after the newline search, so a line of just over 1 MiB ending in this chunk
      // is still accepted.
      if (peer.data.size() > kMaxMessage) return false;
    }
  }

  void run() {
    for (;;) {
      // Indexes 0 and 1 are the wake pipe and the listener; pending[i] is at i + 2.
      std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
      auto now = std::chrono::steady_clock::now();
      int timeout = -1;
      for (const auto& peer : pending) {
        fds.push_back({peer->fd.value, POLLIN, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(peer->deadline - now).count();
        // The extra millisecond makes poll wake just after the nearest deadline: with 150.4 ms
        // left, left is 150 and wait is 151, so that peer is then past its deadline and dropped
        // instead of being polled with timeout 0.
        int wait = static_cast<int>(std::max<long long>(0, left)) + 1;
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
      }
      // A poll error other than EINTR ends the thread, and no more hand-offs are taken.
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      now = std::chrono::steady_clock::now();
      std::vector<std::unique_ptr<Pending>> kept;
      for (std::size_t i = 0; i < pending.size(); ++i) {
        // A ready peer is read even when its deadline has passed.
        const bool ready = fds[i + 2].revents != 0;
        if (ready ? read_some(*pending[i]) : now < pending[i]->deadline) kept.push_back(std::move(pending[i]));
      }
      pending = std::move(kept);
      // Accepting after the pending list is rebuilt keeps the indexes of this round's pollfds
      // aligned; new peers are polled from the next round.
      if (fds[1].revents != 0) accept_waiting();
    }
  }
};

void InstanceGuard::Free::operator()(Server* server) const { delete server; }

std::unique_ptr<InstanceGuard::Server, InstanceGuard::Free> InstanceGuard::start_server(
    Handles& handles, std::function<void(Handoff)> deliver, std::chrono::milliseconds read_limit) {
  std::unique_ptr<Server, Free> server(new Server(handles.listen_fd, std::move(deliver), read_limit));
  // Fails before any thread starts, so the destructor has nothing to join.
  if (::pipe2(server->wake, O_CLOEXEC) != 0) return nullptr;
  Server* raw = server.get();
  // The raw pointer stays valid for the thread's life because the Server destructor joins the
  // thread before freeing.
  server->thread = std::thread([raw] { raw->run(); });
  return server;
}

}  // namespace pelmora::shell
