/*
 * Keeps the running tunnel clients by id behind one mutex, together with a set of ids reserved
 * between a start's duplicate check and its registration. A start calls reserve, launches the
 * child, then hands the Reservation to register_instance; dropping the Reservation instead frees
 * the id. Each method that changes the entries calls the observer only after the lock is released,
 * so the observer can call back into the registry.
 */
#include "tunnels/frpc_processes.hpp"

#include <system_error>

#include <fmt/format.h>

#include "tunnels/client_name.hpp"

namespace pelmora::tunnels {

FrpcProcesses::FrpcProcesses(EventSink& events)
    : image_name_(kClientImageName), reader_link_(std::make_shared<ReaderLink>(events)) {}

// The children keep running; their readers stop sending events, and
// their output pipes stay open in a drainer once the launcher has gone.
FrpcProcesses::~FrpcProcesses() {
  // Closed first, so the readers stop sending events before their pipes are handed on.
  reader_link_->close();
  keep_outputs_after_exit();
}

FrpcProcesses::Reservation::~Reservation() {
  // A moved-from reservation, or one already used to register, has no owner and frees nothing.
  if (owner_ == nullptr) return;
  std::lock_guard<std::mutex> held(owner_->mutex_);
  owner_->reserved_.erase(id_);
}

// Constructing the unique_lock can throw system_error. It is turned into a failure, so the status
// check and stop answer with it instead of throwing.
Result<std::unique_lock<std::mutex>> FrpcProcesses::lock() const {
  try {
    return std::unique_lock<std::mutex>(mutex_);
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

Result<FrpcProcesses::Reservation> FrpcProcesses::reserve(const std::string& id) {
  std::lock_guard<std::mutex> held(mutex_);
  // Both sets are checked, so an id that is registered or is part-way through a start is refused.
  if (entries_.contains(id) || reserved_.contains(id)) return fail("该隧道已经在运行中");
  reserved_.insert(id);
  return Reservation(this, id);
}

void FrpcProcesses::register_instance(Reservation reservation, FrpcInstance instance) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    reserved_.erase(reservation.id_);
    // With the owner cleared, the parameter's destructor does not lock again or erase the id a
    // second time.
    reservation.owner_ = nullptr;
    entries_.insert_or_assign(reservation.id_, std::move(instance));
  }
  changed();
}

FrpcProcesses::Check FrpcProcesses::check_running(const std::string& id) {
  const Check state = [&] {
    auto held = lock();
    if (!held) return Check::NotRunning;
    // Extracting the node lets an ended child's entry be dropped without a second lookup;
    // otherwise it is put back.
    auto node = entries_.extract(id);
    if (node.empty()) return Check::NotRunning;
    auto ended = node.mapped().child.has_ended();
    if (ended && *ended) return Check::Ended;  // the entry stays out
    entries_.insert(std::move(node));
    // If has_ended itself fails, the entry is put back, but the check answers NotRunning.
    return ended.ok() ? Check::Running : Check::NotRunning;
  }();
  if (state == Check::Ended) changed();
  return state;
}

Result<bool> FrpcProcesses::stop(const std::string& id) {
  {
    auto held = lock();
    if (!held) return fail(fmt::format("无法获取进程锁: {}", held.error()));
    auto node = entries_.extract(id);
    // An unknown id answers false rather than an error.
    if (node.empty()) return false;
    (void)node.mapped().child.kill_tree();
  }
  changed();
  return true;
}

std::vector<std::string> FrpcProcesses::stop_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (auto& [id, instance] : entries_) {
      (void)instance.child.kill_tree();
      ids.push_back(id);
    }
    entries_.clear();
  }
  // The observer runs only if at least one entry was removed.
  if (!ids.empty()) changed();
  return ids;
}

std::optional<FrpcInstance> FrpcProcesses::take(const std::string& id) {
  std::optional<FrpcInstance> taken;
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto node = entries_.extract(id);
    if (node.empty()) return std::nullopt;
    // The instance is moved out to the caller, so its process keeps running.
    taken = std::move(node.mapped());
  }
  changed();
  return taken;
}

std::vector<std::pair<std::string, FrpcInstance>> FrpcProcesses::take_all() {
  std::vector<std::pair<std::string, FrpcInstance>> all;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (auto& [id, instance] : entries_) all.emplace_back(id, std::move(instance));
    entries_.clear();
  }
  if (!all.empty()) changed();
  return all;
}

std::vector<TunnelListing> FrpcProcesses::snapshot() const {
  std::vector<TunnelListing> listing;
  std::lock_guard<std::mutex> held(mutex_);
  // The listing follows the hash map's order, not the order in which the tunnels started.
  for (const auto& [id, instance] : entries_) listing.push_back({id, instance.name, instance.remote});
  return listing;
}

bool FrpcProcesses::contains(const std::string& id) const {
  std::lock_guard<std::mutex> held(mutex_);
  return entries_.contains(id);
}

std::string FrpcProcesses::client_image_name() const {
  std::lock_guard<std::mutex> held(mutex_);
  return image_name_;
}

void FrpcProcesses::set_client_image_name(std::string name) {
  std::lock_guard<std::mutex> held(mutex_);
  image_name_ = std::move(name);
}

}  // namespace pelmora::tunnels
