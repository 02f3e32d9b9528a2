// A program in a pane of a private tmux server: another real terminal, read
// through capture-pane and driven through send-keys.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/child_process.h"

namespace e2e {

class TmuxSession {
 public:
  static bool Available();

  // Runs argv in a detached session of cols x rows in `directory`; the pane
  // stays after the program ended, showing its last screen.
  TmuxSession(const std::vector<std::string>& argv, const std::string& directory, const EnvChanges& env = {},
              int cols = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }
  std::vector<std::string> Capture() const;  // one string per row
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
  void SendKeys(const std::vector<std::string>& keys) const;  // tmux key names
  // The pane's state through tmux's formats ("#{alternate_on}"), one line.
  std::string Format(const std::string& format) const;
  // The exit code once the pane's program ended.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

 private:
  std::string Tmux(std::vector<std::string> args) const;

  std::string socket_;
  std::string config_;
  std::string status_file_;
  bool started_ = false;
  std::string error_;
};

}  // namespace e2e
