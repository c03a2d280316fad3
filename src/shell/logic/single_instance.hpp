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

// One running launcher per user: the start that wins the election (a lock
// in a private folder on Linux, a named mutex on Windows) listens (on a Unix
// socket there, a named pipe here); later starts hand it their arguments
// and working folder. Each system's backend is single_instance.<system>.cpp.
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
// user alone. On Windows the user's local application data folder joined
// with the identifier, which only names the mutex and the pipe.
Result<std::filesystem::path> instance_socket_dir(std::string_view identifier);

// Where the instance of `dir` listens: its socket's path, or the name of
// its pipe on Windows.
std::filesystem::path instance_endpoint(const std::filesystem::path& dir);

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
  struct Handles;  // the backend's election lock and listener
  struct Server;   // the backend's thread that takes hand-offs
  // Frees either; defined in the backend, where both are complete, so that
  // the shared half (single_instance.cpp) holds them without knowing them.
  struct Free {
    void operator()(Handles* handles) const;
    void operator()(Server* server) const;
  };
  explicit InstanceGuard(std::unique_ptr<Handles, Free> handles);
  // Given by the backend: a server on `handles` that hands each hand-off to
  // `deliver`, its thread started; null when it cannot start.
  static std::unique_ptr<Server, Free> start_server(Handles& handles, std::function<void(Handoff)> deliver,
                                                    std::chrono::milliseconds read_limit);
  std::unique_ptr<Handles, Free> handles_;
  std::unique_ptr<Server, Free> server_;
};

struct InstanceStart {
  // Set when this process is the first instance.
  std::optional<InstanceGuard> guard;
  // True when a running instance took the hand-off.
  bool handed_over = false;

  // Becomes the running instance when it wins the election (an exclusive
  // lock on a file in `dir`, or the named mutex of `dir`, which an instance
  // that crashed no longer holds), else hands `mine` to the instance that
  // holds it, waiting for it to listen while it is still starting.
  static Result<InstanceStart> begin(const std::filesystem::path& dir, const Handoff& mine);
};

}  // namespace pelmora::shell
