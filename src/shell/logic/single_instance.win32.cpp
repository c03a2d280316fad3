#include "shell/logic/single_instance.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

// The election is a named mutex in the session's namespace; the running
// instance listens on a named pipe that only this user may open, and a
// start checks that the pipe's server runs as this user before it hands
// anything over. Both names come from the instance folder's path, so that
// every user (and every test folder) has its own.
namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

using platform::win32::Handle;
using platform::win32::last_error_text;
using platform::win32::widen;

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::size_t kMaxPending = 32;
constexpr DWORD kAnswerTimeoutMs = 20000;

std::string system_error(std::string_view what) { return fmt::format("{}: {}", what, last_error_text()); }

// FNV-1a over the folder's path in lower case: Windows paths ignore case.
std::wstring name_key(const fs::path& dir) {
  std::uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : dir.lexically_normal().wstring()) {
    hash ^= static_cast<std::uint64_t>(std::towlower(c));
    hash *= 1099511628211ull;
  }
  return widen(fmt::format("pelmora-instance-{:016x}", hash));
}

// The SID of this process's user as text, for the pipe's access list.
std::optional<std::wstring> user_sid_text(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// Security attributes that give this user alone access to the pipe.
class OwnerOnly {
 public:
  OwnerOnly() {
    auto sid = user_sid_text(::GetCurrentProcess());
    if (!sid) return;
    const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

Handle new_pipe_instance(const std::wstring& name, bool first) {
  OwnerOnly security;
  DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return Handle(::CreateNamedPipeW(name.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, security.get()));
}

// Waits for an overlapped operation on `file`, `stop` or `timeout_ms`;
// true when the operation completed, with the bytes it moved.
bool finish(HANDLE file, OVERLAPPED& overlapped, HANDLE stop, DWORD timeout_ms, DWORD& moved) {
  HANDLE events[2] = {overlapped.hEvent, stop};
  const DWORD count = stop != nullptr ? 2 : 1;
  if (::WaitForMultipleObjects(count, events, FALSE, timeout_ms) != WAIT_OBJECT_0) {
    ::CancelIoEx(file, &overlapped);
    ::GetOverlappedResult(file, &overlapped, &moved, TRUE);
    return false;
  }
  return ::GetOverlappedResult(file, &overlapped, &moved, FALSE) != 0;
}

bool write_all(HANDLE file, std::string_view data, HANDLE stop, DWORD timeout_ms) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (!data.empty()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD moved = 0;
    if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      return false;
    if (!finish(file, overlapped, stop, timeout_ms, moved) || moved == 0) return false;
    data.remove_prefix(moved);
  }
  return true;
}

// One line (without its line feed) within `timeout_ms` in all.
std::optional<std::string> read_line(HANDLE file, HANDLE stop, DWORD timeout_ms) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  std::string line;
  char buffer[4096];
  while (line.size() <= kMaxMessage) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return std::nullopt;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD moved = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING)
      return std::nullopt;
    if (!finish(file, overlapped, stop, static_cast<DWORD>(deadline - now), moved) || moved == 0) return std::nullopt;
    line.append(buffer, moved);
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

// The mutex names this process owns: a thread that owns a mutex may wait
// for it again and succeed, so a second start within the process (as the
// tests make) is told apart here.
std::mutex owned_mutex;
std::set<std::wstring> owned_names;

bool same_user(HANDLE process) {
  auto mine = user_sid_text(::GetCurrentProcess());
  auto theirs = user_sid_text(process);
  return mine && theirs && *mine == *theirs;
}

// The process at the other end of a pipe runs as this user.
bool peer_is_this_user(HANDLE pipe, bool peer_is_server) {
  ULONG pid = 0;
  const BOOL known =
      peer_is_server ? ::GetNamedPipeServerProcessId(pipe, &pid) : ::GetNamedPipeClientProcessId(pipe, &pid);
  if (!known || pid == 0) return false;
  if (pid == ::GetCurrentProcessId()) return true;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process && same_user(process.get());
}

}  // namespace

struct InstanceGuard::Handles {
  Handle mutex;          // owned by this process while it is the instance
  std::wstring mutex_name;
  Handle first_pipe;     // the instance that later starts find first
  std::wstring pipe_name;

  ~Handles() {
    if (!mutex) return;
    ::ReleaseMutex(mutex.get());
    std::lock_guard<std::mutex> held(owned_mutex);
    owned_names.erase(mutex_name);
  }
};

void InstanceGuard::Free::operator()(Handles* handles) const { delete handles; }

fs::path instance_endpoint(const fs::path& dir) { return fs::path(L"\\\\.\\pipe\\" + name_key(dir)); }

Result<fs::path> instance_socket_dir(std::string_view identifier) {
  auto local = platform::local_data_dir();
  if (!local) return std::move(local).take_error();
  return *local / platform::win32::path_from_utf8(identifier);
}

Result<InstanceStart> InstanceStart::begin(const fs::path& dir, const Handoff& mine) {
  const std::wstring key = name_key(dir);
  const std::wstring mutex_name = L"Local\\" + key;
  const std::wstring pipe_name = instance_endpoint(dir).wstring();
  const ULONGLONG deadline = ::GetTickCount64() + kAnswerTimeoutMs;
  for (;;) {
    // The election: whoever owns the mutex is the running instance. The
    // system releases it when its owner ends, however it ends (a later
    // wait then reads it as abandoned, and takes it all the same).
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (!mutex) return fail(system_error("cannot create the instance mutex"));
    std::unique_lock<std::mutex> names(owned_mutex);
    const bool mine_already = owned_names.count(mutex_name) != 0;
    const DWORD waited = mine_already ? WAIT_TIMEOUT : ::WaitForSingleObject(mutex.get(), 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      owned_names.insert(mutex_name);
      names.unlock();
      std::unique_ptr<InstanceGuard::Handles, InstanceGuard::Free> handles(new InstanceGuard::Handles);
      handles->mutex = std::move(mutex);
      handles->mutex_name = mutex_name;
      handles->pipe_name = pipe_name;
      // The first instance of the name: a pipe that someone else made
      // first is refused, never listened on beside theirs.
      handles->first_pipe = new_pipe_instance(pipe_name, true);
      if (!handles->first_pipe) return fail(system_error("cannot listen on the instance pipe"));
      InstanceStart start;
      start.guard.emplace(InstanceGuard(std::move(handles)));
      return start;
    }
    names.unlock();
    if (waited != WAIT_TIMEOUT) return fail(system_error("cannot wait for the instance mutex"));

    // Another process is the running instance: hand over once it listens.
    Handle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      if (!peer_is_this_user(pipe.get(), true)) return fail("the instance pipe belongs to another user");
      if (!write_all(pipe.get(), encode_handoff(mine), nullptr, kAnswerTimeoutMs))
        return fail("the running instance did not take the hand-off");
      auto answer = read_line(pipe.get(), nullptr, kAnswerTimeoutMs);
      if (!answer || *answer != "ok") return fail("the running instance did not take the hand-off");
      InstanceStart start;
      start.handed_over = true;
      return start;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipe_name.c_str(), 200);
    } else if (error != ERROR_FILE_NOT_FOUND) {
      return fail(fmt::format("cannot reach the running instance: {}", platform::win32::error_text(error)));
    }
    if (::GetTickCount64() >= deadline) return fail("cannot become the running instance or reach it");
    ::Sleep(20);
  }
}

// The guard's thread waits for connections; each connection is read on a
// thread of its own within the read limit, so a silent one holds up no
// other. Hand-offs still reach `deliver` one at a time, as on the other
// systems. A reader that is done says so, and the guard's thread joins it
// right away, so finished readers never pile up while the instance runs.
struct InstanceGuard::Server {
  struct Reader {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  Server(std::wstring pipe_name, Handle listening, std::function<void(Handoff)> deliver,
         std::chrono::milliseconds read_limit)
      : pipe_name(std::move(pipe_name)),
        listening(std::move(listening)),
        deliver(std::move(deliver)),
        read_limit(read_limit) {}

  std::wstring pipe_name;
  Handle listening;
  std::function<void(Handoff)> deliver;
  std::mutex delivering;  // one hand-off at a time reaches `deliver`
  std::chrono::milliseconds read_limit;
  Handle stop_event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Handle reader_done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::thread thread;
  std::list<Reader> readers;  // the guard's thread's own until it ends

  ~Server() {
    ::SetEvent(stop_event.get());
    if (thread.joinable()) thread.join();
    // The stop event ends every read and write that is still waiting.
    for (auto& reader : readers)
      if (reader.thread.joinable()) reader.thread.join();
  }

  void read_one(Reader& self, Handle pipe) {
    if (peer_is_this_user(pipe.get(), false)) {
      auto line = read_line(pipe.get(), stop_event.get(), static_cast<DWORD>(read_limit.count()));
      if (line) {
        if (auto handoff = decode_handoff(*line)) {
          write_all(pipe.get(), "ok\n", stop_event.get(), 2000);
          ::FlushFileBuffers(pipe.get());
          std::lock_guard<std::mutex> one_at_a_time(delivering);
          deliver(std::move(*handoff));
        }
      }
    }
    ::DisconnectNamedPipe(pipe.get());
    pipe.reset();
    self.done = true;
    ::SetEvent(reader_done.get());
  }

  void reap() {
    readers.remove_if([](Reader& reader) {
      if (!reader.done) return false;
      reader.thread.join();
      return true;
    });
  }

  // Waits for a client on `listening`; readers that end meanwhile are
  // joined. False when stopped or when the connection failed.
  bool wait_for_client(HANDLE event) {
    OVERLAPPED overlapped{};
    ::ResetEvent(event);
    overlapped.hEvent = event;
    if (::ConnectNamedPipe(listening.get(), &overlapped)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    HANDLE events[3] = {event, stop_event.get(), reader_done.get()};
    DWORD woken;
    while ((woken = ::WaitForMultipleObjects(3, events, FALSE, INFINITE)) == WAIT_OBJECT_0 + 2) reap();
    DWORD unused = 0;
    if (woken == WAIT_OBJECT_0) return ::GetOverlappedResult(listening.get(), &overlapped, &unused, FALSE) != 0;
    ::CancelIoEx(listening.get(), &overlapped);
    ::GetOverlappedResult(listening.get(), &overlapped, &unused, TRUE);
    return false;
  }

  void run() {
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
      if (!listening) listening = new_pipe_instance(pipe_name, false);
      if (!listening) return;
      const bool connected = wait_for_client(event.get());
      if (::WaitForSingleObject(stop_event.get(), 0) == WAIT_OBJECT_0) return;
      Handle peer = std::move(listening);
      if (!connected) continue;
      reap();
      if (readers.size() >= kMaxPending) {
        ::DisconnectNamedPipe(peer.get());
        continue;
      }
      Reader& reader = readers.emplace_back();
      try {
        reader.thread = std::thread([this, &reader, pipe = std::move(peer)]() mutable { read_one(reader, std::move(pipe)); });
      } catch (const std::system_error&) {
        readers.pop_back();  // no thread to read it: the connection closes unanswered
      }
    }
  }
};

void InstanceGuard::Free::operator()(Server* server) const { delete server; }

std::unique_ptr<InstanceGuard::Server, InstanceGuard::Free> InstanceGuard::start_server(
    Handles& handles, std::function<void(Handoff)> deliver, std::chrono::milliseconds read_limit) {
  // The first pipe instance (made at the election, so that starts could
  // already connect) is served first.
  std::unique_ptr<Server, Free> server(
      new Server(handles.pipe_name, std::move(handles.first_pipe), std::move(deliver), read_limit));
  Server* raw = server.get();
  server->thread = std::thread([raw] { raw->run(); });
  return server;
}

}  // namespace pelmora::shell
