// A stand-in for the tunnel client that tests start as a real child process.
//
// Command line: "-v" prints "frpc version <FAKE_FRPC_VERSION or 0.0.0-fake>"
// and exits 0, unless FAKE_FRPC_VERSION_SCRIPT holds a script to run
// instead. Any other command line (the launcher passes "-u <token> -p <id>
// [flags]") runs the script in FAKE_FRPC_SCRIPT_<id> or, without that,
// FAKE_FRPC_SCRIPT; with neither it prints one start line and waits until
// it is killed. A script value starting with "@" names a file holding it.
//
// A script is one step per line (texts take \n \r \t \\ and \xHH escapes):
//   out TEXT / err TEXT        TEXT and a line feed to stdout / stderr
//   rawout TEXT / rawerr TEXT  TEXT alone
//   fill out|err N             N bytes "x", no line feed
//   flood out|err N            N bytes in lines of 63 "x" and a line feed
//   sleep MS | sleep forever   wait
//   exit CODE                  end with CODE (the end of the script: 0)
//   args                       "ARGS " and the arguments as a JSON array
//   env NAME                   "ENV NAME=value" or "ENV NAME unset"
//   pid                        "PID <pid> PGID <group>"
//   grandchild MS              starts a process that holds both outputs
//                              for MS ms; prints "GRANDCHILD <pid>"
//   fds                        "FDS n": open descriptors above 2
//   touch PATH                 creates the file PATH
//   waitfor PATH               waits until the file PATH exists
//   pidfile PATH               writes its process id to PATH
//   sigpipe                    dies on a broken output pipe from now on,
//                              whatever it inherited (as Go programs do)
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// ---- What differs between the systems ----------------------------------

enum Stream { kOut = 1, kErr = 2 };

#ifdef _WIN32
bool die_on_broken_pipe = false;

std::string utf8(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void write_all(Stream stream, const std::string& data) {
  HANDLE handle = ::GetStdHandle(stream == kErr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    if (!::WriteFile(handle, data.data() + done, static_cast<DWORD>(data.size() - done), &wrote, nullptr)) {
      // As a program that dies of a broken pipe would.
      if (die_on_broken_pipe) ::ExitProcess(141);
      return;  // a closed reader: go on without output
    }
    done += wrote;
  }
}

std::optional<std::string> variable(const std::string& name) {
  std::wstring value(32768, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  DWORD length = ::GetEnvironmentVariableW(wide(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  return utf8(value);
}

std::filesystem::path file_path(const std::string& text) { return std::filesystem::path(wide(text)); }

[[noreturn]] void sleep_forever() {
  for (;;) ::Sleep(INFINITE);
}

std::string process_ids() {
  // A Windows process has no group; its job stands in for one.
  return "PID " + std::to_string(::GetCurrentProcessId()) + " PGID " + std::to_string(::GetCurrentProcessId());
}

// A copy of this program that holds both outputs for `hold_ms`.
long start_grandchild(long hold_ms) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --hold " + std::to_wstring(hold_ms);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return -1;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<long>(info.dwProcessId);
}

int count_open_descriptors() { return -1; }  // Windows has no such listing

void make_broken_pipes_fatal() { die_on_broken_pipe = true; }

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(wide_args[i]));
  ::LocalFree(wide_args);
  return args;
}
#else
void write_all(Stream stream, const std::string& data) {
  const int fd = stream == kErr ? STDERR_FILENO : STDOUT_FILENO;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return;  // a closed reader: go on without output
    }
    done += static_cast<std::size_t>(wrote);
  }
}

std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path file_path(const std::string& text) { return std::filesystem::path(text); }

[[noreturn]] void sleep_forever() {
  for (;;) ::pause();
}

std::string process_ids() {
  return "PID " + std::to_string(::getpid()) + " PGID " + std::to_string(::getpgrp());
}

long start_grandchild(long hold_ms) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    ::_exit(0);
  }
  return static_cast<long>(pid);
}

int count_open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) ++count;
  }
  ::closedir(dir);
  return count;
}

void make_broken_pipes_fatal() { ::signal(SIGPIPE, SIG_DFL); }

long process_id() { return static_cast<long>(::getpid()); }

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }
#endif

// ---- The script ----------------------------------------------------------

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (i + 2 < text.size()) {
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      default: out += next;
    }
  }
  return out;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string script_text(const std::string& text) {
  if (text.empty() || text[0] != '@') return text;
  std::ifstream file(file_path(text.substr(1)), std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  return all.str();
}

Stream stream_of(const std::string& name) { return name == "err" ? kErr : kOut; }

int run(const std::string& script, const std::vector<std::string>& args) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string step = line.substr(0, line.find(' '));
    std::string rest = line.size() > step.size() ? line.substr(step.size() + 1) : "";
    if (step == "out" || step == "err") {
      write_all(stream_of(step), unescape(rest) + "\n");
    } else if (step == "rawout" || step == "rawerr") {
      write_all(stream_of(step.substr(3)), unescape(rest));
    } else if (step == "fill" || step == "flood") {
      std::istringstream words(rest);
      std::string stream;
      std::size_t size = 0;
      words >> stream >> size;
      std::string data(size, 'x');
      if (step == "flood")
        for (std::size_t i = 63; i < size; i += 64) data[i] = '\n';
      write_all(stream_of(stream), data);
    } else if (step == "sleep") {
      if (rest == "forever") sleep_forever();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(rest.c_str())));
    } else if (step == "exit") {
      return std::atoi(rest.c_str());
    } else if (step == "args") {
      std::string out = "ARGS [";
      for (std::size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + json_text(args[i]);
      write_all(kOut, out + "]\n");
    } else if (step == "env") {
      auto value = variable(rest);
      write_all(kOut, "ENV " + rest + (value ? "=" + *value : " unset") + "\n");
    } else if (step == "pid") {
      write_all(kOut, process_ids() + "\n");
    } else if (step == "grandchild") {
      write_all(kOut, "GRANDCHILD " + std::to_string(start_grandchild(std::atol(rest.c_str()))) + "\n");
    } else if (step == "fds") {
      write_all(kOut, "FDS " + std::to_string(count_open_descriptors()) + "\n");
    } else if (step == "touch") {
      std::ofstream(file_path(rest)).put('1');
    } else if (step == "waitfor") {
      while (!std::filesystem::exists(file_path(rest))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (step == "sigpipe") {
      make_broken_pipes_fatal();
    } else if (step == "pidfile") {
      std::ofstream(file_path(rest)) << process_id();
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = arguments(argc, argv);
  if (args.size() == 2 && args[0] == "--hold") {  // the grandchild of "grandchild MS"
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(args[1].c_str())));
    return 0;
  }
  if (args.size() == 1 && args[0] == "-v") {
    if (auto script = variable("FAKE_FRPC_VERSION_SCRIPT")) return run(script_text(*script), args);
    auto version = variable("FAKE_FRPC_VERSION");
    write_all(kOut, "frpc version " + version.value_or("0.0.0-fake") + "\n");
    return 0;
  }
  std::string tunnel;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-p") tunnel = args[i + 1];
  auto script = variable("FAKE_FRPC_SCRIPT_" + tunnel);
  if (!script) script = variable("FAKE_FRPC_SCRIPT");
  if (!script) return run("out [I] [client/service.go] 隧道 " + tunnel + " 启动成功\nsleep forever", args);
  return run(script_text(*script), args);
}
