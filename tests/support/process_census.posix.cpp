/*
 * Counts what the current process holds by reading Linux's /proc. Entries under /proc/self/fd and
 * /proc/self/task give open descriptors and threads. read_stat parses a process's stat file and
 * serves both zombie_children, which scans every numeric /proc entry for ended children of this
 * process, and process_alive, which checks one pid.
 */
#include "support/process_census.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pelmora::testing {
namespace {

// Counting stops at the first error, so a folder that cannot be listed counts as 0.
int count_entries(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error))
    ++count;
  return count;
}

// The state letter and the parent id from /proc/<pid>/stat.
bool read_stat(const std::string& pid, char& state, long& parent) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;  // the process went between the listing and the read (ESRCH)
  }
  // The command name sits in parentheses and may itself hold spaces or ')', so the state and
  // parent fields are read after the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

}  // namespace

// The directory listing itself holds one descriptor while it runs, which the subtraction removes.
int open_descriptor_count() { return count_entries("/proc/self/fd") - 1; }  // less the listing's own

int thread_count() { return count_entries("/proc/self/task"); }

int zombie_children() {
  int count = 0;
  const long self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (read_stat(name, state, parent) && parent == self && state == 'Z') ++count;
  }
  return count;
}

bool process_alive(pid_t pid) {
  char state = 0;
  long parent = 0;
  return read_stat(std::to_string(pid), state, parent) && state != 'Z' && state != 'X';
}

void kill_process(pid_t pid) { ::kill(pid, SIGKILL); }

}  // namespace pelmora::testing
