#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "account/secret_key.hpp"

namespace pelmora::account {

// The secret keys of the browser-authorisation logins that wait for their
// token, by request id. A key is wiped when it is removed or replaced.
class PendingLoginSecrets {
 public:
  void store(const std::string& id, SecretKey secret);
  // A working copy; the caller's copy wipes itself when it goes.
  std::optional<SecretKey> copy(const std::string& id) const;
  void remove(const std::string& id);
  bool contains(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SecretKey> secrets_;
};

// Request ids whose wait the user cancelled.
class CancelledLoginRequests {
 public:
  void insert(const std::string& id);
  bool contains(const std::string& id) const;
  void remove(const std::string& id);

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> ids_;
};

}  // namespace pelmora::account
