/*
 * Builds the environment for a program a test is about to start, finds the program's path and
 * collects its exit status. The three functions share no state: the first two serve before the
 * start, and Reap is polled afterwards until it yields a status.
 */
#include "e2e/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace e2e {

std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (name.rfind("QUILL_", 0) == 0) continue;  // the tests say which they want
    vars.emplace_back(name, entry.substr(eq + 1));
  }
  // Erasing before adding keeps one entry per name, so the last call for a name wins. The fixed
  // TERM and LC_ALL therefore come before `changes`, which may replace them or, with nullopt, drop
  // them.
  auto set = [&vars](const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(vars, [&name](const auto& v) { return v.first == name; });
    if (value) vars.emplace_back(name, *value);
  };
  set("TERM", "xterm-256color");
  set("LC_ALL", "C.UTF-8");
  for (const auto& [name, value] : changes) set(name, value);
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found: the bare name goes back unchanged, so the caller gets no separate sign of failure.
  return program;
}

// The call that returns a status also consumes it: a later call for the same pid gives nullopt
// again, so keep the first result.
std::optional<ExitStatus> Reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace e2e
