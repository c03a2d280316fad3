#include "shell/logic/single_instance.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/environment.hpp"
#include "core/json.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
// The running instance reads a hand-off on its event loop, so it waits
// briefly for one; a second start waits longer for the answer, since the
// first may still be starting up.
constexpr int kReadTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 20000;

std::string system_error(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

Status private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error("cannot create " + dir.string()));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return fail(system_error("cannot inspect " + dir.string()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    return fail(fmt::format("{} is not a private folder of this user", dir.string()));
  return {};
}

Result<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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
    auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> read_line(int fd, int timeout_ms = kReadTimeoutMs) {
  std::string line;
  char buffer[4096];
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
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

struct Fd {
  int value = -1;
  ~Fd() {
    if (value >= 0) ::close(value);
  }
  int release() { return std::exchange(value, -1); }
};

}  // namespace

std::string encode_handoff(const Handoff& handoff) {
  Json message = {{"args", handoff.args}, {"cwd", handoff.cwd}};
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Handoff> decode_handoff(std::string_view line) {
  auto message = Json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("args") || !message["args"].is_array())
    return std::nullopt;
  Handoff handoff;
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return std::nullopt;
    handoff.args.push_back(arg.get<std::string>());
  }
  if (message.contains("cwd") && message["cwd"].is_string()) handoff.cwd = message["cwd"].get<std::string>();
  return handoff;
}

Result<fs::path> instance_socket_dir(std::string_view identifier) {
  // The session's runtime folder when it is a private one, else a private
  // folder of this user under /tmp.
  if (auto runtime = environment::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && fs::path(*runtime).is_absolute()) {
    if (private_dir(*runtime)) {
      const fs::path dir = fs::path(*runtime) / identifier;
      if (auto status = private_dir(dir); !status) return std::move(status).take_error();
      return dir;
    }
  }
  const fs::path dir = fs::path("/tmp") / fmt::format("{}-{}", identifier, ::getuid());
  if (auto status = private_dir(dir); !status) return std::move(status).take_error();
  return dir;
}

Result<InstanceStart> InstanceStart::begin(const fs::path& dir, const Handoff& mine) {
  const fs::path socket = dir / "instance.sock";
  auto address = address_of(socket);
  if (!address) return std::move(address).take_error();

  for (int attempt = 0; attempt < 3; ++attempt) {
    // A running instance answers on the socket.
    Fd client{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.value < 0) return fail(system_error("cannot open a socket"));
    if (::connect(client.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      if (!peer_is_this_user(client.value)) return fail("the instance socket belongs to another user");
      if (!send_all(client.value, encode_handoff(mine))) return fail("the running instance did not take the hand-off");
      auto answer = read_line(client.value, kAnswerTimeoutMs);
      if (!answer || *answer != "ok") return fail("the running instance did not take the hand-off");
      InstanceStart start;
      start.handed_over = true;
      return start;
    }
    if (errno != ECONNREFUSED && errno != ENOENT) return fail(system_error("cannot reach the running instance"));

    // Nobody listens: a socket left by an ended instance goes, then this
    // process takes its place.
    if (errno == ECONNREFUSED) ::unlink(socket.c_str());
    Fd server{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (server.value < 0) return fail(system_error("cannot open a socket"));
    if (::bind(server.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      if (errno == EADDRINUSE) continue;  // another start was quicker
      return fail(system_error("cannot listen on " + socket.string()));
    }
    ::chmod(socket.c_str(), 0600);
    if (::listen(server.value, 8) != 0) return fail(system_error("cannot listen on " + socket.string()));
    InstanceStart start;
    start.guard.emplace(InstanceGuard(server.release(), socket));
    return start;
  }
  return fail("cannot become the running instance or reach it");
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socket_(std::move(other.socket_)) {}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(socket_.c_str());
  }
}

std::optional<Handoff> InstanceGuard::accept_one() {
  Fd peer{::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
  if (peer.value < 0 || !peer_is_this_user(peer.value)) return std::nullopt;
  auto line = read_line(peer.value);
  if (!line) return std::nullopt;
  auto handoff = decode_handoff(*line);
  if (handoff) send_all(peer.value, "ok\n");
  return handoff;
}

}  // namespace pelmora::shell
