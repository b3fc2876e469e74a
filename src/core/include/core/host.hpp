// This host and its processes, as the journal and the safe save tell
// whether a file a process left is still in use: the host's name, this
// boot, and whether the process that wrote it still runs.
#pragma once

#include <string>

// The host's name; empty when it has none.
std::string HostName();

// Tells one boot from the next: a pid seen again after a reboot is another
// program. Empty when it cannot be read.
std::string BootId();

// The time the process started, in clock ticks since the boot (field 22 of
// /proc/PID/stat): a pid taken again by another process has another. 0
// when it cannot be read; `state`, when given, gets the process's state.
unsigned long long ProcessStart(long pid, char* state = nullptr);

// Whether the process of this host runs: gone (stale), running (live), or
// running but not surely the one that started at `start` (unsure: no start
// time to compare; 0 when the caller has none).
enum class Liveness { kStale, kLive, kUnsure };
Liveness ProcessLiveness(long pid, unsigned long long start);
