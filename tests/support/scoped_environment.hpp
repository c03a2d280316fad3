#pragma once

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/environment.hpp"

namespace pelmora::testing {

// Sets variables for one test and puts the old values back when it goes,
// also when an assertion ends the test early.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) saved_[name] = environment::get(name);
    if (value) ASSERT_TRUE(environment::set(name, *value));
    else environment::unset(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) (void)environment::set(name, *value);
      else environment::unset(name);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pelmora::testing
