#include "e2e/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/support/piped_run.h"

namespace e2e {
namespace {

// No tmux of the user's, and no socket shared with another test.
const EnvChanges kTmuxEnv = {{"TMUX", std::nullopt}, {"TMUX_TMPDIR", std::nullopt}};

}  // namespace

bool TmuxSession::Available() {
  PipedRun run = RunPiped({"tmux", "-V"});
  return !run.timed_out && run.status.exited && run.status.code == 0;
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const std::string& directory, const EnvChanges& env,
                         int cols, int rows) {
  static std::atomic<int> counter{0};
  socket_ = "quill-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // Options that must hold before the program starts go into the server's
  // configuration: a quick program could end before a set-option arrives.
  config_ = "/tmp/" + socket_ + ".conf";
  std::ofstream(config_) << "set -g remain-on-exit on\nset -s escape-time 0\nset -g status off\n";

  std::vector<std::string> args = {"new-session",        "-d", "-s",     "quill", "-x", std::to_string(cols), "-y",
                                   std::to_string(rows), "-c", directory};
  for (const auto& [name, value] : env) {
    if (value) {
      args.push_back("-e");
      args.push_back(name + "=" + *value);
    }
  }
  // tmux 3.3 can miss the exit of a pane's program (it runs utempter with
  // SIGCHLD at its default while the pty closes), so a shell around the
  // program writes its exit status to a file.
  status_file_ = "/tmp/" + socket_ + ".status";
  args.insert(args.end(),
              {"sh", "-c", "status=$1; shift; \"$@\"; echo $? >\"$status.new\"; mv \"$status.new\" \"$status\"", "sh",
               status_file_});
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<std::string> command = {"tmux", "-L", socket_, "-f", config_};
  command.insert(command.end(), args.begin(), args.end());
  EnvChanges all = kTmuxEnv;
  all.insert(all.end(), env.begin(), env.end());
  PipedRun run = RunPiped(command, all);
  started_ = !run.timed_out && run.status.exited && run.status.code == 0;
  error_ = run.err;
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::remove(config_.c_str());
  std::remove(status_file_.c_str());
  // The server leaves its socket behind.
  std::remove(("/tmp/tmux-" + std::to_string(getuid()) + "/" + socket_).c_str());
}

std::string TmuxSession::Tmux(std::vector<std::string> args) const {
  std::vector<std::string> command = {"tmux", "-L", socket_};
  command.insert(command.end(), args.begin(), args.end());
  return RunPiped(command, kTmuxEnv).out;
}

std::vector<std::string> TmuxSession::Capture() const {
  std::istringstream text(Tmux({"capture-pane", "-p", "-t", "quill"}));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  return rows;
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    for (const auto& row : Capture()) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "quill"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", "-t", "quill", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::optional<int> TmuxSession::WaitExit(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = -1;
    if (std::ifstream(status_file_) >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace e2e
