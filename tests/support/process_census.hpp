#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace pelmora::testing {

// What the test process holds right now, read from /proc.
int open_descriptor_count();
int thread_count();
// Children of this process that have ended but were not collected.
int zombie_children();
// True while a process with this id exists and has not ended (a zombie
// counts as ended).
bool process_alive(pid_t pid);
// Ends a process at once.
void kill_process(pid_t pid);

// Linux keeps an ended child for its parent to collect (a zombie); Windows
// keeps none, so there the tests wait for what a status check reports.
#ifdef _WIN32
inline constexpr bool kEndedChildrenLinger = false;
#else
inline constexpr bool kEndedChildrenLinger = true;
#endif
// Whether open_descriptor_count() can count here (Wine answers no handle
// count for a process).
inline bool descriptors_countable() { return open_descriptor_count() > 0; }

// Polls `condition` until it holds or `limit` passes. The limit only ends a
// wait that has failed, so it is set for a machine that other builds load
// many times over: a child can take seconds to start there.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// The fake tunnel client that the build makes for tests.
inline std::filesystem::path fake_frpc_path() { return PELMORA_FAKE_FRPC; }

}  // namespace pelmora::testing
