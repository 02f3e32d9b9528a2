/*
 * Plays scripted input to a machine under a virtual clock, and reads back its keys and screen. The
 * input methods only queue steps; each Idle call takes one from the front and runs its events on
 * the machine. Time moves only in empty steps and in SleepUntil, so results don't depend on real
 * time.
 */
#include "support/test_host.h"

namespace quill_test {

void TestHost::Key(uint16_t code) {
  script_.push_back({[code](pc::Machine& m) { m.PressKey(code); }});
}

void TestHost::Text(std::string_view text) {
  for (unsigned char c : text) Char(c);
}

void TestHost::Burst(std::string_view text) {
  // The step runs later, when the caller's view may no longer be valid, so it keeps its own copy.
  std::string copy(text);
  script_.push_back({[copy](pc::Machine& m) {
    for (unsigned char c : copy) m.PressKey(c);
  }});
}

void TestHost::InsertKey() {
  script_.push_back({[](pc::Machine& m) { m.PressKey(pc::kInsertKey); }});
}

void TestHost::Mouse(int row, int column, uint16_t buttons) {
  script_.push_back({[=](pc::Machine& m) {
    // The height is read when the step runs, not when it is queued. At height 16, row 3, column 5
    // becomes pixel x 32, y 32.
    int height = m.config().char_height;
    m.MovePointer((column - 1) * 8, (row - 1) * height);
    m.SetPointerButtons(buttons);
  }});
}

void TestHost::MousePixels(int x, int y, uint16_t buttons) {
  script_.push_back({[=](pc::Machine& m) {
    m.MovePointer(x, y);
    m.SetPointerButtons(buttons);
  }});
}

void TestHost::Nothing(int idles) {
  for (int i = 0; i < idles; ++i) script_.push_back({});
}

void TestHost::Step(Event event) { script_.push_back({std::move(event)}); }

void TestHost::Idle(pc::Machine& machine, std::chrono::microseconds max_wait) {
  ++idles;
  last_idle_wait = max_wait;
  if (on_idle) on_idle(machine);
  // The hook has already run, so it can still queue a step for this idle.
  if (script_.empty()) throw ScriptExhausted{};
  std::vector<Event> step = std::move(script_.front());
  // Removed before its events run, so an event may queue further steps safely.
  script_.pop_front();
  // A wait for input alone passes as a still screen's wait would.
  if (step.empty()) now_ += std::min<std::chrono::microseconds>(max_wait, pc::kStillIdleWait);
  for (auto& event : step) event(machine);
}

void TestHost::SleepUntil(pc::Machine& machine, pc::Clock::time_point when) {
  ++sleeps;
  if (on_sleep) on_sleep(machine);
  // A time already past leaves the clock alone; it never runs backwards.
  if (when > now_) now_ = when;
}

void TestHost::Tone(int hertz, double seconds) { tones.emplace_back(hertz, seconds); }

std::optional<uint16_t> TakeKey(pc::Machine& machine) {
  // Function 00h waits for a key, so an empty buffer must be caught first.
  if (machine.keyboard().Empty()) return std::nullopt;
  pc::Registers r;
  r.set_ah(0x00);
  machine.Interrupt(0x16, r);
  return r.ax;
}

std::vector<uint16_t> TakeKeys(pc::Machine& machine) {
  std::vector<uint16_t> keys;
  while (std::optional<uint16_t> key = TakeKey(machine)) keys.push_back(*key);
  return keys;
}

pc::MachineConfig DefaultTestConfig() {
  pc::MachineConfig config;
  config.four_dos = pc::FourDosVersion{8, 0};
  return config;
}

TestMachine::TestMachine(pc::MachineConfig config, pc::FileSystem* files, pc::TextFiles* text_files,
                         pc::HostServices* services) {
  // One null_files object can fill all three roles. It and host are declared before machine_, so
  // they are destroyed after it.
  machine_ = std::make_unique<pc::Machine>(host, files ? *files : null_files, text_files ? *text_files : null_files,
                                           services ? *services : null_files, config);
}

uint8_t TestMachine::CharAt(int row, int column) const {
  // Each cell is a character byte, then an attribute byte: row 2, column 3 is at (80 + 2) * 2 =
  // 164, its attribute at 165.
  return machine_->DisplayedCells()[((row - 1) * 80 + (column - 1)) * 2];
}

uint8_t TestMachine::AttrAt(int row, int column) const {
  return machine_->DisplayedCells()[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

std::string TestMachine::RowText(int row, int first, int last) const {
  std::string s;
  for (int c = first; c <= last; ++c) s.push_back(static_cast<char>(CharAt(row, c)));
  return s;
}

std::vector<uint8_t> TestMachine::Snapshot() const {
  const uint8_t* cells = machine_->DisplayedCells();
  // 25 rows of 80 two-byte cells make 4000 bytes.
  return std::vector<uint8_t>(cells, cells + 4000);
}

}  // namespace quill_test
