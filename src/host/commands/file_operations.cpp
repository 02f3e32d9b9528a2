// quill mv, cp and rm: coreutils does the file operation (execvp with an
// argument vector, "--" before the paths), and the descriptions are written
// around it through the directories' sessions. A move or copy whose
// description cannot be written is undone; signals that would end the
// command wait until a file and its description are both done.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/description_file.h"
#include "host/commands/command_support.h"
#include "host/commands/directory_session.h"
#include "main/text_join.h"

namespace commands {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs a coreutils program; true when it exited with 0.
bool Coreutils(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    Complain(cli::Cat("cannot start ", words[0], ": ", std::strerror(errno)));
    return false;
  }
  if (child == 0) {
    // The child takes the signals as the shell gave them.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "quill: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Termination signals wait while one file and its description change.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

// Flags passed on to coreutils as given.
std::vector<std::string> PassedOn(const Invocation& call, std::string_view letters) {
  std::vector<std::string> flags;
  for (char letter : letters) {
    if (call.Has(letter)) flags.push_back(cli::Cat("-", std::string(1, letter)));
  }
  return flags;
}

bool Readable(DirectorySession& session, const std::string& path) {
  if (session.ok()) return true;
  Complain(cli::Cat(path, ": left alone: ", JoinPath(session.directory(), "descript.ion"), ": ", session.why()));
  return false;
}

// Writes description onto name in directory (expected: a name the
// directory does not hold yet, whose file is about to come); gone: names
// whose lines go. False with the reason.
bool Describe(const std::string& directory, const std::string& name, const Described& description,
              const pc::MachineConfig& config, std::string& reason, bool expected = false,
              const std::vector<std::string>& gone = {}) {
  DirectorySession session(directory, config, cli::Cat(name, " ", description.description, description.tail), gone);
  std::vector<std::string> notes;
  if (!session.ok()) {
    reason = session.why();
    return false;
  }
  if (expected && !session.Expect(name)) {
    reason = "the directory's table is full";
    return false;
  }
  if (!session.Carry(name, description, reason)) return false;
  if (!session.Save(reason, notes)) return false;
  for (const std::string& note : notes) Complain(cli::Cat(JoinPath(directory, "descript.ion"), ": ", note));
  return true;
}

// Saves directory's file again without the lines of the names that went
// (moved or removed on purpose: --keep-missing keeps no line of theirs).
bool Resave(const std::string& directory, const std::vector<std::string>& gone, const pc::MachineConfig& config,
            std::string& reason) {
  DirectorySession session(directory, config, {}, gone);
  std::vector<std::string> notes;
  return session.ok() ? session.Save(reason, notes) : (reason = session.why(), false);
}

bool Carries(const Described& described) { return !described.description.empty() || !described.tail.empty(); }

// One source to its whole target path.
//
// The order keeps a move that is killed at any moment in a state the next
// save puts right: where the target is new, its description is written
// first (a line of a name not there yet, dropped by the next save should
// the move not happen), then the file moves, then the source's line goes (a
// line of a name no longer there until then). Where the target exists, its
// line cannot describe both files: the file moves first.
bool MoveOrCopy(const Invocation& call, bool move, const std::string& source, const std::string& target) {
  const PathParts from = SplitPath(source), to = SplitPath(target);
  if (from.name.empty() || from.name == "." || from.name == "..") {
    Complain(cli::Cat(source, ": cannot be ", move ? "moved" : "copied", " with its description"));
    return false;
  }
  HeldSignals held;
  Described described, replaced;
  {
    DirectorySession here(from.directory, call.config);
    if (!Readable(here, source)) return false;
    described = here.Get(from.name);
  }
  const bool existed = Exists(target);
  {
    DirectorySession there(to.directory, call.config);
    if (!Readable(there, source)) return false;
    replaced = there.Get(to.name);
  }
  const bool same_directory = from.directory == to.directory;
  // A new name in another case than the old one's would read as a second
  // line of the same file until the move.
  const bool ahead =
      move && !existed && Carries(described) && !(same_directory && app::MatchKey(from.name) == app::MatchKey(to.name));
  std::string reason;
  if (ahead && !Describe(to.directory, to.name, described, call.config, reason, true)) {
    Complain(cli::Cat(source, ": not moved: ", JoinPath(to.directory, "descript.ion"), ": ", reason));
    return false;
  }
  // The line written ahead, where the file did not come after all.
  auto withdraw = [&] {
    std::string ignored;
    if (ahead && !Exists(target)) Resave(to.directory, {to.name}, call.config, ignored);
  };
  std::vector<std::string> words = {move ? "mv" : "cp"};
  if (!move) {
    if (call.Has('r')) {
      words.push_back("-a");
    } else {
      words.push_back("--preserve=all");
    }
  }
  for (const std::string& flag : PassedOn(call, "ifnv")) words.push_back(flag);
  words.insert(words.end(), {"-T", "--", source, target});
  if (!Coreutils(words)) {
    withdraw();
    return false;
  }
  // Declined (-i, -n): nothing happened.
  if (move ? Exists(source) : !Exists(target)) {
    withdraw();
    return true;
  }
  if (!Carries(described) && !Carries(replaced)) return true;

  // The source's line goes from its file, --keep-missing or not.
  const std::vector<std::string> gone = move ? std::vector<std::string>{from.name} : std::vector<std::string>{};
  bool written = true;
  std::string failed = to.directory;  // whose descript.ion could not be written
  if (!ahead) {
    written = Describe(to.directory, to.name, described, call.config, reason, false,
                       same_directory ? gone : std::vector<std::string>{});
  }
  if (written && move && (ahead || !same_directory) && Carries(described)) {
    written = Resave(from.directory, gone, call.config, reason);
    failed = from.directory;
  }
  if (written) return true;

  // Undone: the file back where it was (or the copy gone), the target's
  // file as the file system then has it.
  bool undone = true;
  if (move) {
    undone = Coreutils({"mv", "-f", "-T", "--", target, source});
  } else if (!existed) {
    undone = Coreutils({"rm", "-rf", "--", target});
  } else {
    undone = false;
  }
  std::string ignored;
  if (undone && move && (ahead || !same_directory)) Resave(to.directory, {to.name}, call.config, ignored);
  Complain(cli::Cat(source, ": ", undone ? (move ? "not moved" : "not copied") : "done, but not described", ": ",
                    JoinPath(failed, "descript.ion"), ": ", reason));
  return false;
}

int MoveOrCopyAll(const Invocation& call, bool move) {
  if (call.operands.size() < 2) {
    return UsageError(*call.command, call.operands.empty() ? "missing file operand" : "missing destination");
  }
  const std::string& destination = call.operands.back();
  const bool into = call.operands.size() > 2 || IsDirectory(destination);
  if (call.operands.size() > 2 && !IsDirectory(destination)) {
    Complain(cli::Cat("target '", destination, "': not a directory"));
    return cli::kCommandFailed;
  }
  bool ok = true;
  for (size_t at = 0; at + 1 < call.operands.size(); ++at) {
    const std::string& source = call.operands[at];
    if (!Exists(source)) {
      Complain(cli::Cat(source, ": no such file or directory"));
      ok = false;
      continue;
    }
    const std::string target = into ? JoinPath(destination, SplitPath(source).name) : destination;
    ok = MoveOrCopy(call, move, source, target) && ok;
  }
  return ok ? cli::kCommandOk : cli::kCommandFailed;
}

bool Remove(const Invocation& call, const std::string& path) {
  const PathParts parts = SplitPath(path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") {
    Complain(cli::Cat(path, ": refusing to remove '.' or '..' or '/'"));
    return false;
  }
  HeldSignals held;
  Described described;
  {
    DirectorySession here(parts.directory, call.config);
    if (!Readable(here, path)) return false;
    described = here.Get(parts.name);
  }
  std::vector<std::string> words = {"rm"};
  for (const std::string& flag : PassedOn(call, "rifv")) words.push_back(flag);
  words.insert(words.end(), {"--", path});
  const bool removed = Coreutils(words);
  if (Exists(path) || !Carries(described)) return removed;
  std::string reason;
  if (!Resave(parts.directory, {parts.name}, call.config, reason)) {
    Complain(cli::Cat(path, ": removed, but its description stays: ", JoinPath(parts.directory, "descript.ion"), ": ",
                      reason));
    return false;
  }
  return removed;
}

}  // namespace

int RunFileOperation(const Invocation& call) {
  const std::string_view name = call.command->name;
  if (name == "mv") return MoveOrCopyAll(call, true);
  if (name == "cp") return MoveOrCopyAll(call, false);
  if (call.operands.empty()) {
    if (call.Has('f')) return cli::kCommandOk;
    return UsageError(*call.command, "missing operand");
  }
  bool ok = true;
  for (const std::string& path : call.operands) {
    if (!Exists(path)) {
      if (!call.Has('f')) {
        Complain(cli::Cat("cannot remove '", path, "': no such file or directory"));
        ok = false;
      }
      continue;
    }
    ok = Remove(call, path) && ok;
  }
  return ok ? cli::kCommandOk : cli::kCommandFailed;
}

}  // namespace commands
