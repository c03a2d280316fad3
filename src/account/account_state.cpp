/*
 * Implements AccountState's console, pause and OAuth-server ownership. Console lines go to the
 * Console member, pauses go to the injected sleeper when one is set, and the callback server is
 * swapped under a mutex; the destructor stops any server still running.
 */
#include "account/account_state.hpp"

#include <thread>

namespace pelmora::account {

AccountState::AccountState() = default;

AccountState::~AccountState() { stop_oauth_server(); }

void AccountState::print(std::string_view line) { console_.print(line); }

void AccountState::set_console_sink(ConsoleSink sink) { console_.set_sink(std::move(sink)); }

void AccountState::sleep(std::chrono::milliseconds duration) {
  if (sleeper_) {
    sleeper_(duration);
    return;
  }
  std::this_thread::sleep_for(duration);
}

void AccountState::set_sleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

void AccountState::replace_oauth_server(std::unique_ptr<OAuthCallbackServer> server) {
  std::unique_ptr<OAuthCallbackServer> previous;
  {
    std::lock_guard<std::mutex> held(server_mutex_);
    // Moving the old server into a local means it is destroyed only after the lock is released.
    // Passing nullptr leaves no server, which is how stop_oauth_server and the destructor work.
    previous = std::move(oauth_server_);
    oauth_server_ = std::move(server);
  }
  // Stopped outside the lock: its thread may be finishing a callback.
  previous.reset();
}

void AccountState::stop_oauth_server() { replace_oauth_server(nullptr); }

}  // namespace pelmora::account
