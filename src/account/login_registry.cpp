/*
 * Two mutex-guarded collections keyed by login request id: the secret key of each login still
 * waiting for its token, and the ids the user cancelled. Each method takes its own lock, so a
 * contains followed by copy or remove is two separate steps.
 */
#include "account/login_registry.hpp"

namespace pelmora::account {

void PendingLoginSecrets::store(const std::string& id, SecretKey secret) {
  std::lock_guard<std::mutex> held(mutex_);
  // Assignment replaces any earlier key stored for the same id.
  secrets_[id] = std::move(secret);
}

std::optional<SecretKey> PendingLoginSecrets::copy(const std::string& id) const {
  std::lock_guard<std::mutex> held(mutex_);
  auto found = secrets_.find(id);
  if (found == secrets_.end()) return std::nullopt;
  // The copy is made under the lock, so the caller can keep using it after a later remove.
  return found->second;
}

void PendingLoginSecrets::remove(const std::string& id) {
  std::lock_guard<std::mutex> held(mutex_);
  secrets_.erase(id);
}

bool PendingLoginSecrets::contains(const std::string& id) const {
  std::lock_guard<std::mutex> held(mutex_);
  return secrets_.count(id) != 0;
}

void CancelledLoginRequests::insert(const std::string& id) {
  std::lock_guard<std::mutex> held(mutex_);
  ids_.insert(id);
}

bool CancelledLoginRequests::contains(const std::string& id) const {
  std::lock_guard<std::mutex> held(mutex_);
  return ids_.count(id) != 0;
}

void CancelledLoginRequests::remove(const std::string& id) {
  std::lock_guard<std::mutex> held(mutex_);
  ids_.erase(id);
}

}  // namespace pelmora::account
