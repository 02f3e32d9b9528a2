// What every program the tests start shares: its environment, the lookup of
// its path, and its exit status.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: killed by `signal`
  int code = -1;
  int signal = 0;
};

// Set (or, with nullopt, removed) on top of the inherited environment.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The inherited environment without any QUILL_* variable, with
// TERM=xterm-256color and LC_ALL=C.UTF-8, then `changes`.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes);
std::string ResolveProgram(const std::string& program);  // through PATH when it has no '/'
// Waits without blocking; nullopt while the process runs.
std::optional<ExitStatus> Reap(pid_t pid);

}  // namespace e2e
