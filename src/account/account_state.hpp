#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "account/login_registry.hpp"
#include "account/oauth_callback_server.hpp"
#include "core/console.hpp"

namespace pelmora::account {

// How long the account commands wait; tests shorten these.
struct AccountTiming {
  // Browser-authorisation wait: rounds, the pause between them, and the
  // time-out of each poll request.
  int login_rounds = 60;
  std::chrono::milliseconds login_pause = std::chrono::seconds(5);
  std::chrono::milliseconds poll_timeout = std::chrono::seconds(30);
  OAuthCallbackServer::Limits oauth_server;
};

// The account layer's share of the launcher's state: the login registries,
// the running OAuth callback server, the console the login procedures write
// to, and their timing.
class AccountState {
 public:
  using ConsoleSink = Console::Sink;
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  AccountState();
  ~AccountState();

  PendingLoginSecrets& pending_logins() { return pending_; }
  CancelledLoginRequests& cancelled_logins() { return cancelled_; }

  AccountTiming& timing() { return timing_; }

  // Writes one console line (standard output unless a sink is set).
  void print(std::string_view line);
  void set_console_sink(ConsoleSink sink);

  // The pause between login rounds (a plain sleep unless replaced).
  void sleep(std::chrono::milliseconds duration);
  void set_sleeper(Sleeper sleeper);

  // Makes `server` the one OAuth callback server; the previous one stops.
  void replace_oauth_server(std::unique_ptr<OAuthCallbackServer> server);
  void stop_oauth_server();

 private:
  PendingLoginSecrets pending_;
  CancelledLoginRequests cancelled_;
  AccountTiming timing_;
  Console console_;
  Sleeper sleeper_;
  std::mutex server_mutex_;
  std::unique_ptr<OAuthCallbackServer> oauth_server_;
};

}  // namespace pelmora::account
