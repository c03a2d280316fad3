/*
 * Answers the same census questions through Win32. The handle count stands in for descriptors, and
 * a thread snapshot is filtered to this process's id. Process handles are opened to probe a pid or
 * end it.
 */
#include "support/process_census.hpp"

#include <windows.h>
#include <tlhelp32.h>


namespace pelmora::testing {

// Handles stand in for descriptors: what the process holds right now.
int open_descriptor_count() {
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

int thread_count() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  // The snapshot holds threads of every process, hence the owner check; -1 above marks a snapshot
  // that failed.
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  ::CloseHandle(snapshot);
  return count;
}

// Windows keeps no ended processes around for their parents.
int zombie_children() { return 0; }

bool process_alive(pid_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  // A zero-timeout wait gives WAIT_TIMEOUT only while the process has not exited; a pid that
  // cannot be opened counts as not alive.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

void kill_process(pid_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

}  // namespace pelmora::testing
