#include "app/core.hpp"

namespace pelmora::app {

Core::Core(Shell& shell, std::vector<std::string> process_arguments)
    : shell_(shell),
      process_arguments_(std::move(process_arguments)),
      events_(shell),
      config_(app_dir_),
      endpoints_(account::default_endpoints()) {}

// The callback server's thread posts to the task pool, so it ends before
// the pool does.
Core::~Core() { account_.stop_oauth_server(); }

}  // namespace pelmora::app
