// A test's shell for the program as scripts run it: commands in the test's
// own directory, a UTF-8 locale, HOME and the state directory inside it.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "files.hpp"
#include "scratch_dir.hpp"
#include "tmux.hpp"

struct Shell {
  ScratchDir scratch;
  std::string dir = scratch.path();
  explicit Shell(const char* prefix) : scratch(prefix) {}
  // The command's exit status.
  int Run(const std::string& cmd) const {
    const std::string env = "cd " + Quote(dir) + " && export LC_ALL=C.UTF-8 HOME=" + Quote(dir) +
                            " XDG_STATE_HOME=" + Quote(dir + "/state") + " && ";
    return WEXITSTATUS(std::system((env + cmd).c_str()));
  }
  std::string Read(const std::string& name) const { return ReadFile(dir + "/" + name); }
  void Write(const std::string& name, const std::string& bytes) const { WriteFile(dir + "/" + name, bytes); }
};
