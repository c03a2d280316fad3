/*
 * Implements the process interface on POSIX with posix_spawn. start_process opens two
 * close-on-exec pipes and spawns the child in a process group of its own, with the pipes' write
 * ends as its standard output and error. It returns the read ends with a ChildProcess, whose
 * Native records through waitpid whether the process has been collected, so has_ended, exit_code
 * and kill_tree never act on an id that may already be reused. A child dropped while still running
 * is handed to a detached thread that waits for it. run_program polls both pipes until a deadline
 * and then collects or kills the child; keep_draining_after_exit leaves one cat per pipe, in its
 * own session, to read the pipe to its end.
 */
#include "platform/process.hpp"
#include "platform/child_reaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace pelmora::platform {

// ---- OutputPipe ----------------------------------------------------------

Result<std::size_t> OutputPipe::read(char* buffer, std::size_t size) {
  if (!is_open()) return fail(os_error_text(EBADF));
  for (;;) {
    ssize_t got = ::read(static_cast<int>(native_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

void OutputPipe::close() {
  if (is_open()) {
    ::close(static_cast<int>(native_));
    // Marking it closed keeps a second close, or the destructor, from closing a descriptor number
    // that may since have been reused.
    native_ = kClosed;
  }
}

// ---- ChildProcess --------------------------------------------------------

void reap_when_it_ends(pid_t pid) {
  // std::thread throws std::system_error when no thread can be made; the child then simply stays
  // uncollected, so this can be called from a destructor without throwing.
  try {
    std::thread([pid] {
      int status = 0;
      // Blocks until the child ends; only EINTR repeats the wait, and any other failure (such as
      // ECHILD when it was collected elsewhere) gives up.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

// Once collected is set the pid may belong to another process, so nothing waits on or signals it
// again; wait_status is -1 when the status is unknown.
struct ChildProcess::Native {
  pid_t pid = -1;
  bool collected = false;
  int wait_status = 0;

  // One non-blocking look; true once the process has been collected.
  Result<bool> poll_end() {
    if (collected) return true;
    for (;;) {
      int status = 0;
      pid_t got = ::waitpid(pid, &status, WNOHANG);
      // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended.
      if (got == pid) {
        collected = true;
        wait_status = status;
        return true;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      if (errno == ECHILD) {  // collected elsewhere (SIGCHLD ignored)
        collected = true;
        wait_status = -1;
        return true;
      }
      return fail(os_error_text(errno));
    }
  }

  // Blocks until collected; a failure other than EINTR marks it collected with an unknown status,
  // so the loop cannot spin on a lasting error.
  void wait_end() {
    while (!collected) {
      int status = 0;
      pid_t got = ::waitpid(pid, &status, 0);
      if (got == pid) {
        wait_status = status;
        collected = true;
      } else if (got < 0 && errno != EINTR) {
        wait_status = -1;
        collected = true;
      }
    }
  }

  int exit_code() const {
    // Only a normal exit has a code: exit(3) gives 3, while death by SIGKILL or an unknown status
    // of -1 gives -1.
    if (wait_status >= 0 && WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return -1;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The current child moves into a temporary first, whose destructor gives it the usual
    // end-of-life handling (a watcher if still running) before other's state is taken.
    ChildProcess released(std::move(*this));
    native_ = std::move(other.native_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // A moved-from child has no Native and needs nothing.
  if (!native_) return;
  auto ended = native_->poll_end();
  // On a waitpid error or an already collected child there is nothing more to do.
  if (!ended.ok() || *ended) return;
  // Still running: nobody asks about it any more, so a watcher collects it
  // when it ends. Its id stays reserved until then.
  reap_when_it_ends(native_->pid);
}

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(native_->pid); }

Result<bool> ChildProcess::has_ended() { return native_->poll_end(); }

int ChildProcess::exit_code() const { return native_->collected ? native_->exit_code() : -1; }

Status ChildProcess::kill_tree() {
  // A collected id may already belong to another process, so it is never signalled.
  if (native_->collected) return {};
  // Until it is collected the id cannot be reused, so the group is ours.
  ::killpg(native_->pid, SIGKILL);
  ::kill(native_->pid, SIGKILL);  // in case it left its group
  // Waiting here collects the child, so has_ended reports true afterwards and the id is released.
  native_->wait_end();
  return {};
}

// ---- Starting ------------------------------------------------------------

namespace {

// Children inherit an ignored SIGPIPE, so a child that writes after the
// launcher (and with it the reading end of its pipe) has gone gets an error
// instead of being killed. The launcher itself then sees EPIPE on a closed
// pipe or socket, which it handles as an error anyway.
void ignore_broken_pipes() {
  // call_once makes the change a single time per process, even when several threads start children
  // at once.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

// Owns both ends until taken: an early return from start_process closes whatever is left, and the
// write ends are always closed on return, so the launcher keeps none and its reader sees end of
// stream once the child closes its copies.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  // Leaves -1 behind so the destructor does not close the descriptor now owned by an OutputPipe.
  int take_read() { return std::exchange(read_end, -1); }
};

int open_pipe(Pipe& pipe) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of every child; only the dup2 in the spawn gives this child its
  // write end, as a new descriptor without the flag. Returns the errno, or 0 on success.
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  pipe.read_end = ends[0];
  pipe.write_end = ends[1];
  return 0;
}

class SpawnSettings {
 public:
  SpawnSettings(const Pipe& out, const Pipe& err) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, err.write_end, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code opened without close-on-exec stay out too.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigfillset(&defaults);
    // Every signal returns to its default in the child except SIGPIPE, which stays ignored as
    // ignore_broken_pipes set it.
    sigdelset(&defaults, SIGPIPE);
    sigset_t mask;
    // An empty mask unblocks every signal in the child, whatever the calling thread had blocked.
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &mask);
    // Group id 0 makes the child a group leader whose group id is its pid, which killpg in
    // kill_tree relies on.
    posix_spawnattr_setpgroup(&attributes_, 0);  // a group of its own
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

Result<StartedProcess> start_process(const LaunchSpec& spec) {
  // posix_spawn takes the path as given, without a PATH search, so a relative path is refused with
  // ENOENT.
  if (!spec.program.is_absolute()) return fail(os_error_text(ENOENT));
  // Set before the first spawn so every child inherits the ignored SIGPIPE.
  ignore_broken_pipes();

  Pipe out, err;
  if (int code = open_pipe(out)) return fail(os_error_text(code));
  // If this fails, out's destructor closes the first pipe.
  if (int code = open_pipe(err)) return fail(os_error_text(code));

  std::string program = spec.program.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv needs mutable char pointers, so the arguments are copied; these locals outlive the
  // posix_spawn call that reads them.
  std::vector<std::string> arguments = spec.arguments;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> block = environment::to_block(spec.environment);
  std::vector<char*> envp;
  for (auto& entry : block) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  {
    SpawnSettings settings(out, err);
    int code = ::posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(), argv.data(), envp.data());
    // On failure the pipes' destructors close all four ends.
    if (code != 0) return fail(os_error_text(code));
  }

  auto native = std::make_unique<ChildProcess::Native>();
  native->pid = pid;
  // The write ends stay in out and err and are closed on return, leaving the child as their only
  // holder.
  return StartedProcess{ChildProcess(std::move(native)), OutputPipe(out.take_read()), OutputPipe(err.take_read())};
}

// ---- Killing by image ----------------------------------------------------

namespace {

// Reads the /proc/<pid>/exe link and returns its last path component, or an empty string when the
// link cannot be read.
std::string executable_name(const std::string& proc_entry) {
  char target[PATH_MAX];
  ssize_t size = ::readlink(("/proc/" + proc_entry + "/exe").c_str(), target, sizeof target - 1);
  if (size <= 0) return {};
  std::string_view path(target, static_cast<std::size_t>(size));
  constexpr std::string_view deleted = " (deleted)";
  // Linux appends " (deleted)" when the file has been removed or replaced; stripping it lets a
  // process whose binary was updated still match, e.g. /usr/bin/foo (deleted) gives foo.
  if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
  // Zero and values above INT_MAX would become pid 0 or a negative pid, which kill() treats as
  // process groups, so they are refused.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 only checks; EPERM means the process exists but may not be signalled by this user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Status kill_by_image(std::string_view image_name) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return fail(os_error_text(errno));
  const uid_t user = ::getuid();
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    std::string name = entry->d_name;
    // Only all-digit entries are processes; entries such as self or cpuinfo are skipped.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    struct stat info {};
    // Only processes whose /proc directory belongs to the launcher's real user are considered; one
    // that vanished since readdir fails stat and is skipped.
    if (::stat(("/proc/" + name).c_str(), &info) != 0 || info.st_uid != user) continue;
    if (executable_name(name) == image_name) ::kill(pid, SIGKILL);
  }
  ::closedir(proc);
  // Failures for single processes never fail the call; only opening /proc does.
  return {};
}

// ---- Draining after the launcher ----------------------------------------

namespace {

// Copies standard input to standard output until end of input; here that output is /dev/null.
constexpr const char* kDrainProgram = "/bin/cat";

// One small reader per pipe, in a session of its own, with the pipe as its
// input and nothing else open; it ends when every writer has gone.
Status spawn_drainer(int pipe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe becomes cat's input; dup2 leaves the copy without close-on-exec, so it survives the
  // exec even when the source has the flag.
  posix_spawn_file_actions_adddup2(&actions, pipe, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Closes everything else, so the drainer keeps no other pipe of the launcher open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  // Unlike children of start_process, SIGPIPE is reset to its default here as well.
  sigfillset(&defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  // A new session takes it out of the launcher's process group and terminal, so signals sent to
  // that group or a terminal hangup do not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(kDrainProgram), nullptr};
  // An empty environment: cat needs none.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int code = ::posix_spawn(&pid, kDrainProgram, &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return fail(os_error_text(code));
  reap_when_it_ends(pid);  // should the launcher still run then
  return {};
}

}  // namespace

Status keep_draining_after_exit(const std::vector<std::intptr_t>& pipes) {
  Status outcome;
  for (std::intptr_t pipe : pipes)
    if (auto status = spawn_drainer(static_cast<int>(pipe)); !status && outcome) outcome = status;
  return outcome;
}

// ---- Short programs ------------------------------------------------------

Result<ProgramOutput> run_program(const LaunchSpec& spec, std::chrono::milliseconds timeout) {
  auto started = start_process(spec);
  if (!started) return std::move(started).take_error();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  auto remaining_ms = [&] {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Milliseconds left, rounded up so a 0.3 ms remainder still waits 1 ms, and clamped into
    // poll's int range; a passed deadline gives 0.
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  };

  ProgramOutput output;
  // Index 0 is standard output and 1 standard error in both arrays, so slots maps a poll entry
  // back to its pipe and sink.
  OutputPipe* pipes[2] = {&started->standard_output, &started->standard_error};
  std::string* sinks[2] = {&output.standard_output, &output.standard_error};
  char buffer[65536];
  while (pipes[0]->is_open() || pipes[1]->is_open()) {
    int wait_ms = remaining_ms();
    // Out of time: reading stops, and the collecting loop below kills the child if it still runs.
    if (wait_ms == 0) break;
    pollfd watched[2];
    int slots[2];
    nfds_t count = 0;
    // Only open pipes are watched; with one closed, count is 1 and watched[0] holds the other.
    for (int i = 0; i < 2; ++i) {
      if (!pipes[i]->is_open()) continue;
      watched[count] = pollfd{static_cast<int>(pipes[i]->native()), POLLIN, 0};
      slots[count++] = i;
    }
    int ready = ::poll(watched, count, wait_ms);
    // An interrupted poll leaves ready at -1, reads nothing and goes round again with a fresh
    // time-out; other errors stop reading.
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      // POLLHUP or POLLERR without data also set revents; the read then returns 0 or fails, which
      // closes the pipe.
      if (watched[k].revents == 0) continue;
      // One read per ready pipe per round, so a busy standard output cannot starve standard error;
      // bytes past the cap are read and dropped.
      auto got = pipes[slots[k]]->read(buffer, sizeof buffer);
      // End of stream or a read error retires the pipe; the loop ends once both are closed.
      if (!got || *got == 0)
        pipes[slots[k]]->close();
      else
        keep_program_output(*sinks[slots[k]], buffer, *got);
    }
  }

  // The outputs are closed (or the time is up); collect the process.
  ChildProcess& child = started->child;
  // Polls every 2 ms instead of blocking in waitpid, so the deadline still holds for a child that
  // closed its outputs but keeps running.
  for (;;) {
    auto ended = child.has_ended();
    // A waitpid error ends the wait without killing the child.
    if (!ended || *ended) break;
    if (remaining_ms() == 0) {
      output.timed_out = true;
      (void)child.kill_tree();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A timed-out run always reports -1, even though kill_tree collected it.
  output.exit_code = output.timed_out ? -1 : child.exit_code();
  return output;
}

}  // namespace pelmora::platform
