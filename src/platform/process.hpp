#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "core/os_error.hpp"  // os_error_text, the text of the backends' errors
#include "core/result.hpp"

// Child processes of the launcher. A program is started by its absolute path
// with an argument vector (never through a shell), its two output streams
// piped and an environment block built by the caller; it never gets a
// console window. Each backend lives in process.<backend>.cpp.
namespace pelmora::platform {


// What to start.
struct LaunchSpec {
  std::filesystem::path program;         // absolute path of the executable
  std::vector<std::string> arguments;    // the arguments after the program
  environment::Variables environment;    // the child's whole environment
};

// The read end of one of a child's output pipes. Only this process holds
// it: no other child inherits it.
class OutputPipe {
 public:
  OutputPipe() = default;
  explicit OutputPipe(std::intptr_t native) : native_(native) {}
  ~OutputPipe();
  OutputPipe(OutputPipe&& other) noexcept;
  OutputPipe& operator=(OutputPipe&& other) noexcept;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  bool is_open() const { return native_ != kClosed; }
  // The system handle, for the backend.
  std::intptr_t native() const { return native_; }

  // Blocks until some bytes arrive; 0 means the stream has ended (every
  // process holding the write end closed it). Interrupted reads are
  // repeated.
  Result<std::size_t> read(char* buffer, std::size_t size);

  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t native_ = kClosed;  // a descriptor here, a HANDLE on Windows
};

// A started child. Dropping it releases the handle without ending the
// process; the process is still collected when it ends, so it never lingers
// as a zombie.
class ChildProcess {
 public:
  struct Native;

  explicit ChildProcess(std::unique_ptr<Native> native);
  ~ChildProcess();
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;

  std::uint32_t pid() const;

  // Asks, without waiting, whether the process has ended. Once it answers
  // true the process is collected and its id may belong to someone else.
  Result<bool> has_ended();

  // The code it exited with, once it has ended; -1 when a signal ended it
  // or the code is unknown.
  int exit_code() const;

  // Ends the process and every process it started (its process group here,
  // its job object on Windows) and waits until the main process is gone.
  // Does nothing to a process that has_ended() already reported.
  Status kill_tree();

 private:
  std::unique_ptr<Native> native_;
};

struct StartedProcess {
  ChildProcess child;
  OutputPipe standard_output;
  OutputPipe standard_error;
};

// Starts `spec` with standard output and standard error each on a new pipe;
// standard input and the working directory are the launcher's. Fails with
// the system's error text when the program cannot be started.
Result<StartedProcess> start_process(const LaunchSpec& spec);

// This process's id.
std::uint32_t current_process_id();

// Whether a process with this id is running (or has ended and is still
// waiting to be collected). A process of another user counts as running.
bool process_exists(std::uint32_t pid);

// Ends every process of the current user whose executable file is named
// `image_name` (the whole file name, not the 15-character short name).
// Fails only when the process list cannot be read.
Status kill_by_image(std::string_view image_name);

// Reads and drops what still arrives on `pipes` in small processes of their
// own, detached from the launcher, until every writer has closed them
// (each one holds nothing but its pipe, not the launcher's memory). Clients
// that end on a broken output pipe then outlive the launcher. The caller's
// descriptors stay open.
Status keep_draining_after_exit(const std::vector<std::intptr_t>& pipes);

struct ProgramOutput {
  int exit_code = -1;      // -1 when a signal ended it
  bool timed_out = false;  // it ran past the time-out and was killed
  std::string standard_output;
  std::string standard_error;
};

// What `run_program` keeps of each output; the rest is read and dropped, so
// a program that writes without end neither stalls nor fills the memory.
inline constexpr std::size_t kProgramOutputCap = 4u << 20;

// Appends `data` to `sink` up to `kProgramOutputCap` bytes in all.
void keep_program_output(std::string& sink, const char* data, std::size_t size);

// Runs a short program to its end and collects both outputs (each up to
// `kProgramOutputCap`), reading both at once so that neither can fill its
// pipe and stall the other. A
// program still running after `timeout` is killed with everything it
// started, and what it wrote so far is returned with `timed_out` set. Fails
// with the system's error text when the program cannot be started.
Result<ProgramOutput> run_program(const LaunchSpec& spec, std::chrono::milliseconds timeout);

}  // namespace pelmora::platform
