#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

// One running launcher per user: the start that takes the lock in a private
// folder listens on a Unix socket there; later starts hand it their
// arguments and working folder.
namespace pelmora::shell {

struct Handoff {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
};

// One line of JSON: {"args": [...], "cwd": "..."}.
std::string encode_handoff(const Handoff& handoff);
std::optional<Handoff> decode_handoff(std::string_view line);

// The private folder for the socket: "$XDG_RUNTIME_DIR/<identifier>", or
// "/tmp/<identifier>-<uid>" without a private runtime folder. Created with
// mode 0700; refused when it is not a folder of this user reachable by this
// user alone.
Result<std::filesystem::path> instance_socket_dir(std::string_view identifier);

// Held by the running instance: the election lock and the listening socket.
// Hand-offs are read on a thread of the guard's own, never on the caller's
// event loop.
class InstanceGuard {
 public:
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  ~InstanceGuard();

  // Starts taking hand-offs: each one that arrives whole is answered and
  // handed to `deliver`, on the guard's thread. Connections of other users,
  // messages that do not parse and connections that stay silent for
  // `read_limit` are dropped; a silent one holds up no other.
  void serve(std::function<void(Handoff)> deliver, std::chrono::milliseconds read_limit = std::chrono::seconds(2));

  // Ends serving; the socket and the lock stay until destruction.
  void stop();

 private:
  friend struct InstanceStart;
  struct Server;
  InstanceGuard(int listen_fd, int lock_fd, std::filesystem::path socket);
  int listen_fd_;
  int lock_fd_;
  std::filesystem::path socket_;
  std::unique_ptr<Server> server_;
};

struct InstanceStart {
  // Set when this process is the first instance.
  std::optional<InstanceGuard> guard;
  // True when a running instance took the hand-off.
  bool handed_over = false;

  // Becomes the running instance when it wins the election (an exclusive
  // lock on a file in `dir`, which an instance that crashed no longer
  // holds), else hands `mine` to the instance that holds it, waiting for
  // its socket while it is still starting.
  static Result<InstanceStart> begin(const std::filesystem::path& dir, const Handoff& mine);
};

}  // namespace pelmora::shell
