/*
 * Finds out which machine and boot this is, and whether a process noted earlier still runs.
 * Process numbers are used again, so ProcessLiveness compares the start time it is given with the
 * one ProcessStart reads from /proc.
 */
#include "core/host.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, since a name cut to fit may come without a
  // terminator.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

std::string BootId() {
  std::string id;
  if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) id = buf;
    std::fclose(f);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

unsigned long long ProcessStart(long pid, char* state) {
  std::string stat;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re")) {
    char buf[1024] = {};
    stat.assign(buf, std::fread(buf, 1, sizeof buf - 1, f));
    std::fclose(f);
  }
  const std::size_t paren = stat.rfind(')');  // the name may hold blanks and parentheses
  if (paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  unsigned long long start = 0;
  // The first field after the parenthesis is number 3, the state; number 22 is the start time. A
  // shorter line leaves start at 0.
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 3 && state) *state = field[0];
    if (n == 22) start = std::strtoull(field.c_str(), nullptr, 10);
  }
  return start;
}

Liveness ProcessLiveness(long pid, unsigned long long start) {
  if (pid <= 0) return Liveness::kStale;
  // Signal 0 only asks whether the process exists; EPERM means that it does, under another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return Liveness::kStale;
  char state = 0;
  const unsigned long long now = ProcessStart(pid, &state);
  // A process killed and not yet reaped still answers: it runs no more.
  if (state == 'Z' || state == 'X') return Liveness::kStale;
  if (now == 0 || start == 0) return Liveness::kUnsure;  // no start time to tell one process from another
  // A different start time means that the number now belongs to another process.
  return now == start ? Liveness::kLive : Liveness::kStale;
}
