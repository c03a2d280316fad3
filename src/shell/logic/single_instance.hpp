#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

// One running launcher per user: the first start listens on a Unix socket in
// a private folder, later starts hand it their arguments and working folder.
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

class InstanceGuard {
 public:
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  ~InstanceGuard();

  // The listening socket, for the event loop to watch.
  int fd() const { return fd_; }

  // Takes one waiting hand-off. Connections of other users, and messages that
  // do not parse, are dropped.
  std::optional<Handoff> accept_one();

 private:
  friend struct InstanceStart;
  InstanceGuard(int fd, std::filesystem::path socket) : fd_(fd), socket_(std::move(socket)) {}
  int fd_;
  std::filesystem::path socket_;
};

struct InstanceStart {
  // Set when this process is the first instance.
  std::optional<InstanceGuard> guard;
  // True when a running instance took the hand-off.
  bool handed_over = false;

  // Becomes the first instance, or hands `mine` to the one running.
  static Result<InstanceStart> begin(const std::filesystem::path& dir, const Handoff& mine);
};

}  // namespace pelmora::shell
