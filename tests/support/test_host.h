// A host for tests: scripted keys and mouse delivered one step at each idle,
// a virtual clock that never sleeps, and counts of what the program asked of
// the host.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_system.h"
#include "pc/host_port.h"
#include "pc/machine.h"

namespace quill_test {

// Thrown when the program waits for input and the script has none left.
struct ScriptExhausted {};

class TestHost : public pc::HostPort {
 public:
  // One scripted step: everything in it arrives at the same idle.
  using Event = std::function<void(pc::Machine&)>;

  void Key(uint16_t code);  // character in the low byte, scan code in the high byte
  void Char(uint8_t character) { Key(character); }
  void Extended(uint8_t scan) { Key(static_cast<uint16_t>(scan) << 8); }
  void Text(std::string_view text);                       // one step per character
  void Burst(std::string_view text);                      // all characters in one step
  void InsertKey();                                       // flips the Insert toggle
  void Mouse(int row, int column, uint16_t buttons = 0);  // pointer on a text cell
  void MousePixels(int x, int y, uint16_t buttons = 0);
  void Nothing(int idles = 1);  // idles that deliver nothing
  void Step(Event event);       // anything else
  bool ScriptDone() const { return script_.empty(); }

  // HostPort.
  void Idle(pc::Machine& machine, std::chrono::microseconds max_wait) override;
  pc::Clock::time_point Now() override { return now_; }
  void SleepUntil(pc::Machine& machine, pc::Clock::time_point when) override;
  void Tone(int hertz, double seconds) override;
  void ConsoleBell() override { ++bells; }

  int idles = 0;
  std::chrono::microseconds last_idle_wait{};  // the max_wait of the last idle
  int sleeps = 0;
  int bells = 0;
  std::vector<std::pair<int, double>> tones;
  // Called at every idle before the script step (for tests that look at the
  // screen while the program waits).
  std::function<void(pc::Machine&)> on_idle;
  // Called whenever retrace waits are slept off (for tests that look at the
  // screen during a delay).
  std::function<void(pc::Machine&)> on_sleep;

 private:
  std::deque<std::vector<Event>> script_;
  pc::Clock::time_point now_{};
};

// A file system with nothing in it, for tests that do not touch files.
class NullFileSystem : public pc::FileSystem, public pc::TextFiles, public pc::HostServices {
 public:
  pc::DosResult FindFirst(std::string_view, uint8_t, pc::FindData&) override { return {pc::dos_error::kNoMoreFiles}; }
  pc::DosResult FindNext(const std::array<uint8_t, 21>&, pc::FindData&) override {
    return {pc::dos_error::kNoMoreFiles};
  }
  bool FindDetailsOf(const std::array<uint8_t, 21>&, pc::FindDetails&) override { return false; }
  pc::DosResult Open(std::string_view, uint8_t, uint16_t&) override { return {pc::dos_error::kFileNotFound}; }
  pc::DosResult Close(uint16_t) override { return {pc::dos_error::kInvalidHandle}; }
  pc::DosResult Delete(std::string_view) override { return {pc::dos_error::kFileNotFound}; }
  pc::DosResult GetAttributes(std::string_view, uint16_t&) override { return {pc::dos_error::kFileNotFound}; }
  pc::DosResult SetAttributes(std::string_view, uint16_t) override { return {pc::dos_error::kFileNotFound}; }
  uint8_t CurrentDrive() override { return 25; }
  pc::DosResult CurrentDirectory(uint8_t, std::string& path) override {
    path.clear();
    return {};
  }
  pc::IoStatus OpenRead(std::string_view) override { return pc::IoStatus::Failure("no such file"); }
  uint64_t Length() override { return 0; }
  std::string ReadLine() override { return {}; }
  bool AtEnd() override { return true; }
  std::string_view LastLineEnd() override { return {}; }
  pc::LineNumber NextLineNumber() override { return 0; }
  std::string EndMarkAndAfter() override { return {}; }
  pc::IoStatus ReadStatus() override { return {}; }
  pc::IoStatus OpenWrite(std::string_view) override { return pc::IoStatus::Failure("read-only"); }
  pc::IoStatus WriteLine(std::string_view, std::string_view, pc::LineNumber) override {
    return pc::IoStatus::Failure("read-only");
  }
  pc::IoStatus WriteBytes(std::string_view) override { return pc::IoStatus::Failure("read-only"); }
  pc::IoStatus CloseAll() override { return {}; }
  bool ChangedSinceRead() const override { return false; }
  std::string CommandTail() override { return command_tail; }
  uint32_t FreeMemory() override { return free_memory; }
  uint64_t AvailableMemory() override { return free_memory; }

  std::string command_tail;
  uint32_t free_memory = 640 * 1024;
};

pc::MachineConfig DefaultTestConfig();

// The next key waiting in the BIOS buffer, taken as the program takes it
// (INT 16h function 00h); nothing, and no wait, when none is waiting.
std::optional<uint16_t> TakeKey(pc::Machine& machine);
// Every key waiting, oldest first.
std::vector<uint16_t> TakeKeys(pc::Machine& machine);

// A machine on a test host. files, text files and services default to an
// empty file system; pass others to work on real files.
class TestMachine {
 public:
  explicit TestMachine(pc::MachineConfig config = DefaultTestConfig(), pc::FileSystem* files = nullptr,
                       pc::TextFiles* text_files = nullptr, pc::HostServices* services = nullptr);

  TestHost host;
  NullFileSystem null_files;
  pc::Machine& machine() { return *machine_; }

  // The displayed page, 1-based.
  uint8_t CharAt(int row, int column) const;
  uint8_t AttrAt(int row, int column) const;
  std::string RowText(int row, int first = 1, int last = 80) const;
  // Every character and attribute of the displayed page.
  std::vector<uint8_t> Snapshot() const;

 private:
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace quill_test
