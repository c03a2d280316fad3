#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "platform/process.hpp"
#include "tunnels/output_reader.hpp"

namespace pelmora::tunnels {

// One running tunnel client. Its output pipes belong to its readers.
struct FrpcInstance {
  platform::ChildProcess child;
  std::string name;    // the tunnel's display name, for the tray
  std::string remote;  // its connection address, for the tray
  std::uint32_t pid = 0;
};

// What the tray menu shows of one entry.
struct TunnelListing {
  std::string id;
  std::string name;
  std::string remote;
};

// The registry of running tunnel clients by instance id (exact text): one
// mutex around a hash map. Removing an entry releases its process without
// ending it; only the kills end one. No method calls out (no observer, no
// events) while holding the lock.
class FrpcProcesses {
 public:
  // The clients' output lines go to `events`.
  explicit FrpcProcesses(EventSink& events);
  ~FrpcProcesses();
  FrpcProcesses(const FrpcProcesses&) = delete;
  FrpcProcesses& operator=(const FrpcProcesses&) = delete;

  // Holds an id from the duplicate check to the registration, so that two
  // overlapping starts of one id start one child. Released when dropped
  // unless it was used to register.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();
    const std::string& id() const { return id_; }

   private:
    friend class FrpcProcesses;
    Reservation(FrpcProcesses* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    FrpcProcesses* owner_;
    std::string id_;
  };

  // Fails with "该隧道已经在运行中" when the id is registered (running or
  // not) or another start holds it.
  Result<Reservation> reserve(const std::string& id);
  void register_instance(Reservation reservation, FrpcInstance instance);

  // The status check: an entry whose child has ended is removed (Ended); a
  // running one stays (Running); no entry, or a failed question, counts as
  // not running.
  enum class Check { Running, NotRunning, Ended };
  Check check_running(const std::string& id);

  // Takes the entry out and kills its process tree while holding the lock.
  // False when there was no entry.
  Result<bool> stop(const std::string& id);

  // Takes every entry out and kills their trees one after the other, all
  // under the lock; answers the ids it stopped.
  std::vector<std::string> stop_all();

  // Plain removal without killing; the process keeps running.
  std::optional<FrpcInstance> take(const std::string& id);
  std::vector<std::pair<std::string, FrpcInstance>> take_all();

  std::vector<TunnelListing> snapshot() const;
  bool contains(const std::string& id) const;

  // Called after every change of the set of entries (a registration, a
  // removal, an ended child found), on the thread that made it, with the
  // lock released. Set once, before the registry is used.
  void on_change(std::function<void()> observer) { observer_ = std::move(observer); }

  // The client image that kill_all ends; tests use a name of their own.
  std::string client_image_name() const;
  void set_client_image_name(std::string name);

  // Before the launcher ends with tunnels still running: their output pipes
  // move to a drainer of their own, so that clients which die on a broken
  // pipe keep running. The destructor does it too; an exit that skips
  // destructors calls this first.
  void keep_outputs_after_exit() { reader_link_->keep_pipes_after_exit(); }

  // The readers' shared link to the events, closed when the registry goes.
  std::shared_ptr<ReaderLink> reader_link() const { return reader_link_; }

 private:
  Result<std::unique_lock<std::mutex>> lock() const;
  void changed() const {
    if (observer_) observer_();
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::string, FrpcInstance> entries_;
  std::set<std::string> reserved_;
  std::string image_name_;
  std::shared_ptr<ReaderLink> reader_link_;
  std::function<void()> observer_;
};

}  // namespace pelmora::tunnels
