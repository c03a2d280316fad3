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
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void write_all(int fd, const std::string& data) {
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

std::string script_text(const char* value) {
  if (value == nullptr) return {};
  std::string text = value;
  if (text.empty() || text[0] != '@') return text;
  std::ifstream file(text.substr(1), std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  return all.str();
}

int stream_fd(const std::string& name) { return name == "err" ? STDERR_FILENO : STDOUT_FILENO; }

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

int run(const std::string& script, const std::vector<std::string>& args) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string step = line.substr(0, line.find(' '));
    std::string rest = line.size() > step.size() ? line.substr(step.size() + 1) : "";
    if (step == "out" || step == "err") {
      write_all(stream_fd(step), unescape(rest) + "\n");
    } else if (step == "rawout" || step == "rawerr") {
      write_all(stream_fd(step.substr(3)), unescape(rest));
    } else if (step == "fill" || step == "flood") {
      std::istringstream words(rest);
      std::string stream;
      std::size_t size = 0;
      words >> stream >> size;
      std::string data(size, 'x');
      if (step == "flood")
        for (std::size_t i = 63; i < size; i += 64) data[i] = '\n';
      write_all(stream_fd(stream), data);
    } else if (step == "sleep") {
      if (rest == "forever")
        for (;;) ::pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(rest.c_str())));
    } else if (step == "exit") {
      return std::atoi(rest.c_str());
    } else if (step == "args") {
      std::string out = "ARGS [";
      for (std::size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + json_text(args[i]);
      write_all(STDOUT_FILENO, out + "]\n");
    } else if (step == "env") {
      const char* value = std::getenv(rest.c_str());
      write_all(STDOUT_FILENO, "ENV " + rest + (value ? "=" + std::string(value) : " unset") + "\n");
    } else if (step == "pid") {
      write_all(STDOUT_FILENO, "PID " + std::to_string(::getpid()) + " PGID " + std::to_string(::getpgrp()) + "\n");
    } else if (step == "grandchild") {
      long hold_ms = std::atol(rest.c_str());
      pid_t pid = ::fork();
      if (pid == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        ::_exit(0);
      }
      write_all(STDOUT_FILENO, "GRANDCHILD " + std::to_string(pid) + "\n");
    } else if (step == "fds") {
      write_all(STDOUT_FILENO, "FDS " + std::to_string(count_open_descriptors()) + "\n");
    } else if (step == "touch") {
      std::ofstream(rest).put('1');
    } else if (step == "waitfor") {
      while (::access(rest.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (step == "sigpipe") {
      ::signal(SIGPIPE, SIG_DFL);
    } else if (step == "pidfile") {
      std::ofstream(rest) << ::getpid();
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "-v") {
    if (const char* script = std::getenv("FAKE_FRPC_VERSION_SCRIPT")) return run(script_text(script), args);
    const char* version = std::getenv("FAKE_FRPC_VERSION");
    write_all(STDOUT_FILENO, std::string("frpc version ") + (version ? version : "0.0.0-fake") + "\n");
    return 0;
  }
  std::string tunnel;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-p") tunnel = args[i + 1];
  const char* script = std::getenv(("FAKE_FRPC_SCRIPT_" + tunnel).c_str());
  if (script == nullptr) script = std::getenv("FAKE_FRPC_SCRIPT");
  if (script == nullptr) return run("out [I] [client/service.go] 隧道 " + tunnel + " 启动成功\nsleep forever", args);
  return run(script_text(script), args);
}
