#include "platform/file_manager.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/environment.hpp"
#include "core/os_error.hpp"
#include "platform/child_reaper.hpp"

namespace pelmora::platform {

Status open_in_file_manager(const std::filesystem::path& folder) {
  // Found on the launcher's own PATH, not the process environment's.
  auto found = environment::find_program("xdg-open");
  if (!found) return fail(os_error_message(ENOENT));
  std::string program = found->string();
  std::string target = folder.string();
  std::vector<char*> argv = {program.data(), target.data(), nullptr};
  auto block = environment::to_block(environment::snapshot());
  std::vector<char*> envp;
  for (auto& entry : block) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(os_error_message(error));
  // The opener is not waited for, but it is reaped when it ends.
  reap_when_it_ends(pid);
  return {};
}

}  // namespace pelmora::platform
