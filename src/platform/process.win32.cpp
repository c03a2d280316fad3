#include "platform/process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

using win32::Handle;

HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

constexpr UINT kKilledExitCode = 1;  // what taskkill /F leaves

}  // namespace

std::string os_error_text(int code) { return win32::error_text(static_cast<DWORD>(code)); }

// ---- OutputPipe ----------------------------------------------------------

Result<std::size_t> OutputPipe::read(char* buffer, std::size_t size) {
  if (!is_open()) return fail(os_error_text(ERROR_INVALID_HANDLE));
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(as_handle(native_), buffer, wanted, &got, nullptr)) return static_cast<std::size_t>(got);
  const DWORD error = ::GetLastError();
  // Every writer has closed its end.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
  return fail(os_error_text(static_cast<int>(error)));
}

void OutputPipe::close() {
  if (is_open()) {
    ::CloseHandle(as_handle(native_));
    native_ = kClosed;
  }
}

// ---- ChildProcess --------------------------------------------------------

// The process and the job object that holds it and everything it starts.
// The job is not killed when its last handle closes: dropping a child leaves
// it running, as a tunnel client outlives a launcher that quits without it.
struct ChildProcess::Native {
  Handle process;
  Handle job;
  DWORD pid = 0;
  bool ended = false;
  DWORD exit_code = 0;

  Result<bool> poll_end(DWORD wait_ms) {
    if (ended) return true;
    switch (::WaitForSingleObject(process.get(), wait_ms)) {
      case WAIT_OBJECT_0:
        ended = true;
        if (!::GetExitCodeProcess(process.get(), &exit_code)) exit_code = static_cast<DWORD>(-1);
        return true;
      case WAIT_TIMEOUT:
        return false;
      default:
        return fail(win32::last_error_text());
    }
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) native_ = std::move(other.native_);
  return *this;
}
// Windows keeps no zombies: closing the handles is all there is to do.
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::pid() const { return native_->pid; }

Result<bool> ChildProcess::has_ended() { return native_->poll_end(0); }

int ChildProcess::exit_code() const { return native_->ended ? static_cast<int>(native_->exit_code) : -1; }

Status ChildProcess::kill_tree() {
  if (native_->ended) return {};
  // The job holds the grandchildren too; a process that could not be put in
  // one is ended alone.
  const BOOL killed = native_->job ? ::TerminateJobObject(native_->job.get(), kKilledExitCode)
                                   : ::TerminateProcess(native_->process.get(), kKilledExitCode);
  if (!killed && ::WaitForSingleObject(native_->process.get(), 0) != WAIT_OBJECT_0)
    return fail(win32::last_error_text());
  auto ended = native_->poll_end(INFINITE);
  if (!ended) return std::move(ended).take_error();
  return {};
}

// ---- Starting ------------------------------------------------------------

namespace {

// An anonymous pipe whose write end the child inherits; the read end stays
// with the launcher alone.
struct Pipe {
  Handle read_end;
  Handle write_end;
};

DWORD open_pipe(Pipe& pipe) {
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return ::GetLastError();
  pipe.read_end.reset(read_end);
  pipe.write_end.reset(write_end);
  if (!::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return ::GetLastError();
  return 0;
}

Handle inheritable_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable copy of `handle`, or of the null device when it is none.
Handle inheritable_copy_or_null(HANDLE handle, DWORD null_access) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN) {
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS))
      return Handle(copy);
  }
  return inheritable_null_device(null_access);
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = win32::quote_argument(program.wstring());
  for (const auto& argument : arguments) line += L" " + win32::quote_argument(win32::widen(argument));
  return line;
}

bool less_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_LESS_THAN;
}

// The wide environment block: names compare without regard to letter case on
// Windows, so of a name given twice the later value counts; sorted as the
// system sorts its own blocks.
std::wstring environment_block(const environment::Variables& variables) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& [name, value] : variables) {
    std::wstring wide_name = win32::widen(name);
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
      return !less_ignoring_case(entry.first, wide_name) && !less_ignoring_case(wide_name, entry.first);
    });
    if (same != entries.end()) same->second = win32::widen(value);
    else entries.emplace_back(std::move(wide_name), win32::widen(value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return less_ignoring_case(a.first, b.first); });
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A process attribute list that lets the child inherit exactly `handles`.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  DWORD prepare() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return ::GetLastError();
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return ::GetLastError();
    return 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Spawned {
  Handle process;
  Handle thread;
  DWORD pid = 0;
};

// Starts `line` with the three standard handles (and no other handle)
// inherited, without a console window.
Result<Spawned> spawn(const wchar_t* program, std::wstring line, const std::wstring* environment, HANDLE input,
                      HANDLE output, HANDLE error, DWORD extra_flags) {
  std::vector<HANDLE> inherited{input};
  for (HANDLE h : {output, error})
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  InheritedHandles handles(inherited);
  if (DWORD code = handles.prepare()) return fail(win32::error_text(code));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = handles.list();
  PROCESS_INFORMATION info{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | extra_flags;
  void* block = environment != nullptr ? const_cast<wchar_t*>(environment->c_str()) : nullptr;
  if (!::CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, flags, block, nullptr,
                        &startup.StartupInfo, &info))
    return fail(win32::last_error_text());
  return Spawned{Handle(info.hProcess), Handle(info.hThread), info.dwProcessId};
}

}  // namespace

Result<StartedProcess> start_process(const LaunchSpec& spec) {
  if (!spec.program.is_absolute()) return fail(os_error_text(ERROR_FILE_NOT_FOUND));
  Pipe out, err;
  if (DWORD code = open_pipe(out)) return fail(os_error_text(static_cast<int>(code)));
  if (DWORD code = open_pipe(err)) return fail(os_error_text(static_cast<int>(code)));
  Handle input = inheritable_copy_or_null(::GetStdHandle(STD_INPUT_HANDLE), GENERIC_READ);
  if (!input) return fail(win32::last_error_text());

  const std::wstring program = spec.program.wstring();
  const std::wstring block = environment_block(spec.environment);
  // Suspended until it is in its job, so that nothing it starts escapes.
  auto spawned = spawn(program.c_str(), command_line(spec.program, spec.arguments), &block, input.get(),
                       out.write_end.get(), err.write_end.get(), CREATE_SUSPENDED);
  if (!spawned) return std::move(spawned).take_error();

  auto native = std::make_unique<ChildProcess::Native>();
  native->pid = spawned->pid;
  native->process = std::move(spawned->process);
  native->job.reset(::CreateJobObjectW(nullptr, nullptr));
  if (native->job && !::AssignProcessToJobObject(native->job.get(), native->process.get())) native->job.reset();
  ::ResumeThread(spawned->thread.get());
  return StartedProcess{ChildProcess(std::move(native)), OutputPipe(reinterpret_cast<std::intptr_t>(out.read_end.release())),
                        OutputPipe(reinterpret_cast<std::intptr_t>(err.read_end.release()))};
}

// ---- Processes by id ----------------------------------------------------

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

// A process that cannot be opened for lack of rights still runs; one that
// has ended but whose handle someone keeps open answers with its exit code.
bool process_exists(std::uint32_t pid) {
  if (pid == 0) return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

// ---- Killing by image ----------------------------------------------------

namespace {

// The user that `token` belongs to, as a copy of its security identifier.
std::unique_ptr<unsigned char[]> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return nullptr;
  return buffer;
}

std::unique_ptr<unsigned char[]> user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  Handle owned(token);
  return token_user(token);
}

bool same_user(const std::unique_ptr<unsigned char[]>& a, const std::unique_ptr<unsigned char[]>& b) {
  if (!a || !b) return false;
  return ::EqualSid(reinterpret_cast<TOKEN_USER*>(a.get())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(b.get())->User.Sid) != FALSE;
}

// Whether the program that `process` runs has the file name `wanted`. The
// list names what ran when it was taken: an id of a process that has ended
// since can already belong to another one, which this asks about.
bool runs_image(HANDLE process, const std::wstring& wanted) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return false;
  path.resize(size);
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return ::CompareStringOrdinal(name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// Walks the process list (Toolhelp) rather than running taskkill, so that
// nothing depends on a console program and only the current user's
// processes of exactly that file name are ended.
Status kill_by_image(std::string_view image_name) {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return fail(win32::last_error_text());
  const std::wstring wanted = win32::widen(image_name);
  const DWORD self = ::GetCurrentProcessId();
  const auto me = user_of(::GetCurrentProcess());
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    if (::CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
    Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process || !same_user(me, user_of(process.get())) || !runs_image(process.get(), wanted)) continue;
    ::TerminateProcess(process.get(), kKilledExitCode);
  }
  return {};
}

// ---- Draining after the launcher ----------------------------------------

namespace {

// A system program that reads its input to the end: `find` with a pattern,
// its output to the null device. One per pipe, out of the launcher's job
// when the job allows it, holding nothing but its pipe.
Status spawn_drainer(std::intptr_t pipe) {
  wchar_t system_folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fail(win32::last_error_text());
  const std::wstring program = std::wstring(system_folder, length) + L"\\find.exe";
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), as_handle(pipe), ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return fail(win32::last_error_text());
  Handle input(copy);
  Handle sink = inheritable_null_device(GENERIC_WRITE);
  if (!sink) return fail(win32::last_error_text());
  const std::wstring line = win32::quote_argument(program) + L" \"~\"";
  auto spawned = spawn(program.c_str(), line, nullptr, input.get(), sink.get(), sink.get(), CREATE_BREAKAWAY_FROM_JOB);
  if (!spawned) spawned = spawn(program.c_str(), line, nullptr, input.get(), sink.get(), sink.get(), 0);
  if (!spawned) return std::move(spawned).take_error();
  return {};
}

}  // namespace

Status keep_draining_after_exit(const std::vector<std::intptr_t>& pipes) {
  Status outcome;
  for (std::intptr_t pipe : pipes)
    if (auto status = spawn_drainer(pipe); !status && outcome) outcome = status;
  return outcome;
}

// ---- Short programs ------------------------------------------------------

namespace {

// Reads what `pipe` holds without blocking; closes it at its end. True
// when it read anything.
bool read_available(OutputPipe& pipe, std::string& sink) {
  DWORD available = 0;
  if (!::PeekNamedPipe(as_handle(pipe.native()), nullptr, 0, nullptr, &available, nullptr)) {
    pipe.close();  // every writer has gone
    return false;
  }
  bool read_any = false;
  while (available > 0) {
    char buffer[65536];
    auto got = pipe.read(buffer, std::min<std::size_t>(available, sizeof buffer));
    if (!got || *got == 0) {
      pipe.close();
      return read_any;
    }
    keep_program_output(sink, buffer, *got);
    read_any = true;
    available -= static_cast<DWORD>(*got);
  }
  return read_any;
}

}  // namespace

Result<ProgramOutput> run_program(const LaunchSpec& spec, std::chrono::milliseconds timeout) {
  auto started = start_process(spec);
  if (!started) return std::move(started).take_error();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;

  // Anonymous pipes cannot be waited on together, so both are looked at in
  // turn; neither can fill up and stall the program on the other.
  ProgramOutput output;
  OutputPipe* pipes[2] = {&started->standard_output, &started->standard_error};
  std::string* sinks[2] = {&output.standard_output, &output.standard_error};
  // Once the program has ended, all it wrote is in the pipes: what it left
  // behind holding them (a program it started; under Wine the console host
  // of every console program) is not waited for.
  while ((pipes[0]->is_open() || pipes[1]->is_open()) && Clock::now() < deadline) {
    auto ended = started->child.has_ended();
    bool read_any = false;
    for (int i = 0; i < 2; ++i)
      if (pipes[i]->is_open()) read_any = read_available(*pipes[i], *sinks[i]) || read_any;
    if (ended && *ended) break;
    if (!read_any) ::Sleep(1);
  }

  // The outputs are closed (or the time is up); wait for the process.
  ChildProcess& child = started->child;
  for (;;) {
    auto ended = child.has_ended();
    if (!ended || *ended) break;
    if (Clock::now() >= deadline) {
      output.timed_out = true;
      (void)child.kill_tree();
      break;
    }
    ::Sleep(1);
  }
  output.exit_code = output.timed_out ? -1 : child.exit_code();
  return output;
}

}  // namespace pelmora::platform
