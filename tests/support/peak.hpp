// A shell command run as a child, with its exit status and the peak
// resident memory of its processes, as the kernel counts it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct Peak {
  int status;     // the exit status; -1 when it did not exit
  long peak_kib;  // the largest resident set of the command's processes
};

inline Peak RunMeasured(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, 0};
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage use{};
  if (::wait4(pid, &status, 0, &use) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, use.ru_maxrss};
}
