#include "app/core.hpp"

namespace pelmora::app {

Core::Core(Shell& shell, std::vector<std::string> process_arguments)
    : shell_(shell),
      process_arguments_(std::move(process_arguments)),
      events_(shell),
      config_(app_dir_),
      endpoints_(account::default_endpoints()) {}

}  // namespace pelmora::app
