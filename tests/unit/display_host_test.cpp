/*
 * Drives the input pump of DisplayHost without a screen or real time. A test queues arrivals on a
 * ScriptedDisplay and calls Idle or SleepUntil; the pump reads them through the overridden methods
 * and passes keys and mouse reports on to the machine. The tests then check the machine's keyboard
 * and mouse, and the recorded waits and presents show how often the pump paused or drew.
 */
#include "host/display/display_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>

#include "support/test_host.h"

namespace {

// A display whose input arrives from a script, one arrival a read, on a
// clock that only moves when it waits.
class ScriptedDisplay : public display::DisplayHost {
 public:
  using Arrival = std::function<void(ScriptedDisplay&)>;
  std::deque<Arrival> arrivals;
  int presents = 0;
  // The timeout of each wait asked for, including those that input ended at once.
  std::vector<pc::Clock::duration> waits;

  pc::Clock::time_point Now() override { return now_; }
  void Tone(int, double) override {}
  void ConsoleBell() override {}
  void FitMachine(pc::MachineConfig& config) const override { config.mouse_driver = true; }
  void Present(pc::Machine&) override { ++presents; }
  void Finish(pc::Machine&) override {}
  void Close() override {}
  void EndBy(int) override { std::abort(); }

  using DisplayHost::mouse_input;
  using DisplayHost::type_ahead;

 protected:
  // With an arrival queued the wait ends at once and the clock stands still; otherwise the whole
  // timeout passes in one step. No test really sleeps.
  bool WaitForInput(pc::Clock::duration timeout) override {
    waits.push_back(timeout);
    if (!arrivals.empty()) return true;
    now_ += timeout;
    return false;
  }
  bool ReadArrived() override {
    if (arrivals.empty()) return false;
    // Copied out before pop_front destroys the queued one; the arrival can then safely change the
    // queue while it runs.
    Arrival next = arrivals.front();
    arrivals.pop_front();
    next(*this);
    return true;
  }
  bool ReportsMouse() const override { return true; }
  // Cell numbers pass through unchanged as pixels, so a test can work out positions by hand.
  pc::ScreenPixel MousePixel(const pc::Machine&, int column, int row) const override { return {column, row}; }

 private:
  pc::Clock::time_point now_{};
};

struct Rig {
  ScriptedDisplay display;
  quill_test::NullFileSystem files;
  // Declared last because members are built in order and the machine is given references to
  // display and files. One file system object fills three of its parameters.
  pc::Machine machine{display, files, files, files, Config()};

  static pc::MachineConfig Config() {
    pc::MachineConfig config = quill_test::DefaultTestConfig();
    config.mouse_driver = true;
    return config;
  }
};

constexpr auto kWait = std::chrono::milliseconds(10);

TEST(DisplayPump, AnIdleWithNothingArrivingShowsTheFrameAndWaitsOnce) {
  Rig rig;
  rig.display.Idle(rig.machine, kWait);
  EXPECT_EQ(rig.display.presents, 1);
  ASSERT_EQ(rig.display.waits.size(), 1u);
  EXPECT_EQ(rig.display.waits[0], kWait);
}

TEST(DisplayPump, AClickWithinOneReadIsDownForOnePoll) {
  Rig rig;
  // A single report stands for the whole click: the first Idle shows the button down, and the
  // second, with nothing more arriving, shows it up.
  rig.display.arrivals.push_back([](ScriptedDisplay& d) { d.mouse_input().Report({40, 32, 0, 0, 1}); });
  rig.display.Idle(rig.machine, kWait);
  EXPECT_EQ(rig.machine.mouse().buttons(), 1);
  // Text coordinates: 8 units a cell both ways, 16 scan lines a row.
  EXPECT_EQ(rig.machine.mouse().x(), 40);
  EXPECT_EQ(rig.machine.mouse().y(), 16);
  rig.display.Idle(rig.machine, kWait);
  EXPECT_EQ(rig.machine.mouse().buttons(), 0);
}

TEST(DisplayPump, KeysBeyondTheBufferGoInWithoutAnotherWait) {
  Rig rig;
  rig.display.arrivals.push_back([](ScriptedDisplay& d) {
    // Twenty keys arrive in one read. The keyboard buffer takes 15 and the other 5 stay in the
    // type-ahead.
    for (uint16_t c = 'a'; c < 'a' + 20; ++c) d.type_ahead().Add(c);
  });
  rig.display.Idle(rig.machine, kWait);
  EXPECT_EQ(rig.machine.keyboard().Count(), 15);
  // Frees one place, leaving 14 keys; the next Idle fills it from the type-ahead and so brings the
  // count back to 15 without waiting.
  ASSERT_TRUE(quill_test::TakeKey(rig.machine));
  size_t waits = rig.display.waits.size();
  rig.display.Idle(rig.machine, kWait);
  EXPECT_EQ(rig.display.waits.size(), waits);
  EXPECT_EQ(rig.machine.keyboard().Count(), 15);
  EXPECT_EQ(rig.display.presents, 2);
}

// The program took every key of the buffer before its next poll: the rest
// read ahead go in at that poll, which then waits for nothing (with no timed
// work pending such a wait would last until the next key).
TEST(DisplayPump, ThePollThatEmptiesTheReadAheadKeysDoesNotWait) {
  Rig rig;
  rig.display.arrivals.push_back([](ScriptedDisplay& d) {
    for (uint16_t c = 'a'; c < 'a' + 20; ++c) d.type_ahead().Add(c);
  });
  rig.display.Idle(rig.machine, kWait);
  // Empties the buffer completely, so the 5 keys counted below can only come from the type-ahead.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(quill_test::TakeKey(rig.machine));
  size_t waits = rig.display.waits.size();
  rig.display.Idle(rig.machine, pc::kNoTimedWork);
  EXPECT_EQ(rig.display.waits.size(), waits);
  EXPECT_EQ(rig.machine.keyboard().Count(), 5);
}

TEST(DisplayPump, ASleepTakesInInputAndReturnsAtItsTime) {
  Rig rig;
  rig.display.arrivals.push_back([](ScriptedDisplay& d) { d.type_ahead().Add(pc::kInsertKey); });
  // The clock moves only in a wait that finds no arrival, so reaching this time proves that the
  // sleep went on waiting after it had taken the key.
  pc::Clock::time_point when = rig.display.Now() + std::chrono::milliseconds(5);
  rig.display.SleepUntil(rig.machine, when);
  EXPECT_GE(rig.display.Now(), when);
  EXPECT_EQ(rig.machine.keyboard().Count(), 1);
  // Insert reaches the buffer as a key and also turns on bit 0x80 of the shift flags.
  EXPECT_EQ(rig.machine.keyboard().ShiftFlags() & 0x80, 0x80);
  EXPECT_EQ(rig.display.presents, 1);
}

}  // namespace
