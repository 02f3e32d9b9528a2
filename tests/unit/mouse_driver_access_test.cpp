/*
 * Checks how DriverAccess finds a mouse driver behind interrupt 33h and which registers it
 * exchanges with it. MouseReset has to come first: it settles whether a driver is present, and the
 * other operations then either call the driver or do nothing. A handler that logs its calls stands
 * in the vector, so tests can compare the exact sequence. The last test uses the machine's
 * built-in driver instead.
 */
#include "mouse/mouse_driver_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/test_host.h"

namespace {

using mouse::DriverAccess;
using mouse::DriverAccessState;
using quill_test::TestMachine;

struct Call {
  uint16_t ax, bx, cx, dx;
  bool operator==(const Call&) const = default;
};

// Lets a failed comparison print the registers; it must be in the namespace of Call for GoogleTest
// to find it.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "{" << c.ax << "," << c.bx << "," << c.cx << "," << c.dx << "}";
}

// A driver that logs every call it receives and answers as a two-button mouse.
struct LoggingDriver {
  std::vector<Call> calls;
  // What AX holds after a reset: 0xFFFF reports a driver, 0 reports none.
  uint16_t reset_ax = 0xFFFF;
  pc::Registers report;  // BX, CX and DX of function 3

  // The handler keeps a pointer to this object, which must therefore outlive any call through the
  // vector. The first byte is what a program reads at the handler's address; 0xCF there looks like
  // an empty handler.
  void Install(pc::Machine& m, uint8_t first_byte = 0xEA) {
    auto [segment, offset] = m.InstallHandler(
        [this](pc::Registers& r) {
          // Logged before the answer overwrites the registers, so the log shows what the caller
          // passed.
          calls.push_back({r.ax, r.bx, r.cx, r.dx});
          if (r.ax == 0) {
            r.ax = reset_ax;
            r.bx = 2;
          } else if (r.ax == 3) {
            r.bx = report.bx;
            r.cx = report.cx;
            r.dx = report.dx;
          }
        },
        first_byte);
    m.SetVector(0x33, segment, offset);
  }
};

// The order of the members matters: the driver access is built from the machine, and the state
// refers into the driver access.
struct Rig {
  TestMachine t;
  DriverAccess driver{t.machine()};
  const DriverAccessState& state = driver.state();
};

TEST(DriverAccess, EachWayToFindNoDriverSkipsEveryCall) {
  struct Case {
    const char* name;
    bool install;
    uint8_t first_byte;
    uint16_t reset_ax;
    // Only a reset that reaches the handler costs a call; the first two cases are decided by
    // looking at the vector and the byte behind it.
    size_t calls_by_reset;
  };
  const Case cases[] = {
      {"zero vector", false, 0xEA, 0xFFFF, 0},
      {"handler starting with IRET", true, 0xCF, 0xFFFF, 0},
      {"reset leaving AX 0", true, 0xEA, 0x0000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    LoggingDriver driver;
    driver.reset_ax = c.reset_ax;
    if (c.install) driver.Install(rig.t.machine(), c.first_byte);

    EXPECT_EQ(rig.driver.MouseReset(), 0);
    EXPECT_EQ(driver.calls.size(), c.calls_by_reset);
    EXPECT_TRUE(rig.state.DriverChecked);
    EXPECT_FALSE(rig.state.DriverPresent);

    // A willing driver installed now is not asked: the test is settled.
    LoggingDriver later;
    later.report = {.bx = 3, .cx = 100, .dx = 50};
    later.Install(rig.t.machine());
    EXPECT_EQ(rig.driver.MouseReset(), 0);
    rig.driver.MouseSetRange(0, 0, 399, 639);
    rig.driver.MouseSetPosition(320, 200);
    rig.driver.DriverPointerShow();
    rig.driver.DriverPointerHide();
    // The buttons start at -1 to show that they are cleared, while the position must keep the
    // values the caller passed in.
    int16_t y = 45, x = 123, left = -1, right = -1;
    rig.driver.MouseReadPixels(y, x, left, right);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_TRUE(later.calls.empty());
    EXPECT_EQ(driver.calls.size(), c.calls_by_reset);
  }
}

TEST(DriverAccess, SecondResetGoesStraightToTheDriver) {
  Rig rig;
  LoggingDriver first;
  first.Install(rig.t.machine());
  EXPECT_EQ(rig.driver.MouseReset(), -1);
  EXPECT_EQ(first.calls, (std::vector<Call>{{0, 0, 0, 0}}));

  // Were the vector table read again, the IRET byte would count as no driver.
  LoggingDriver second;
  // Takes over the vector, so the next call lands here and leaves the first log as it was.
  second.Install(rig.t.machine(), 0xCF);
  EXPECT_EQ(rig.driver.MouseReset(), -1);
  EXPECT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(first.calls.size(), 1u);
}

TEST(DriverAccess, OnlyTheFirstCallSettlesPresence) {
  Rig rig;
  std::vector<uint16_t> functions;
  auto [segment, offset] = rig.t.machine().InstallHandler([&functions](pc::Registers& r) {
    functions.push_back(r.ax);
    // The call is already logged at this point, so a size of 1 means the first one, the reset.
    r.ax = functions.size() == 1 ? 0xFFFF : 0;  // later answers leave AX 0
  });
  rig.t.machine().SetVector(0x33, segment, offset);
  EXPECT_EQ(rig.driver.MouseReset(), -1);
  rig.driver.MouseSetPosition(1, 2);
  EXPECT_TRUE(rig.state.DriverPresent);
  rig.driver.MouseSetRange(0, 0, 399, 639);
  // Position and range calls still go out although AX came back as 0, so the presence flag depends
  // on the reset alone.
  EXPECT_EQ(functions, (std::vector<uint16_t>{0, 4, 7, 8}));
}

TEST(DriverAccess, OperationsPassTheirRegisters) {
  struct Case {
    const char* name;
    std::function<void(DriverAccess&)> operation;
    std::vector<Call> calls;
  };
  // The range is given as top, left, bottom, right: 10, 20, 30, 40 becomes 20 to 40 for function
  // 7, the horizontal one, and 10 to 30 for function 8. Reading the pointer passes the caller's
  // old x and y along in CX and DX.
  const std::vector<Case> cases = {
      {"set range, horizontal first",
       [](DriverAccess& d) { d.MouseSetRange(0, 0, 399, 639); },
       {{7, 0, 0, 639}, {8, 0, 0, 399}}},
      {"set range, top and left",
       [](DriverAccess& d) { d.MouseSetRange(10, 20, 30, 40); },
       {{7, 0, 20, 40}, {8, 0, 10, 30}}},
      {"set position", [](DriverAccess& d) { d.MouseSetPosition(320, 200); }, {{4, 0, 320, 200}}},
      {"read pixels",
       [](DriverAccess& d) {
         int16_t y = 11, x = 22, left = 0, right = 0;
         d.MouseReadPixels(y, x, left, right);
       },
       {{3, 0, 22, 11}}},
      {"show", [](DriverAccess& d) { d.DriverPointerShow(); }, {{1, 0, 0, 0}}},
      {"hide", [](DriverAccess& d) { d.DriverPointerHide(); }, {{2, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    LoggingDriver driver;
    driver.Install(rig.t.machine());
    ASSERT_EQ(rig.driver.MouseReset(), -1);
    // Removes the reset, so the log holds the tested operation only.
    driver.calls.clear();
    c.operation(rig.driver);
    EXPECT_EQ(driver.calls, c.calls);
  }
}

TEST(DriverAccess, ReadPixelsGivesPositionAndButtons) {
  struct Case {
    uint16_t bx, cx, dx;
    int16_t x, y, left, right;
  };
  // Positions are taken as signed 16-bit values: 0xFFFF becomes -1 and 0x8000 becomes -32768. Bit
  // 0 of BX is the left button and bit 1 the right, and a pressed one is given as -1.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},      {1, 639, 399, 639, 399, -1, 0},
      {2, 13, 37, 13, 37, 0, -1}, {3, 0xFFFF, 0x8000, -1, -32768, -1, -1},
      {0xFFFC, 5, 6, 5, 6, 0, 0},  // other bits are no buttons
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bx);
    Rig rig;
    LoggingDriver driver;
    driver.report = {.bx = c.bx, .cx = c.cx, .dx = c.dx};
    driver.Install(rig.t.machine());
    ASSERT_EQ(rig.driver.MouseReset(), -1);
    // Seven is no expected result, so a variable left unwritten fails the check.
    int16_t y = 7, x = 7, left = 7, right = 7;
    rig.driver.MouseReadPixels(y, x, left, right);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST(DriverAccess, BuiltInDriverCountsPixelsAfterAResetInMode12h) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.mouse_driver = true;
  TestMachine t(config);
  DriverAccess driver(t.machine());
  // This byte of the BIOS data area holds the current video mode. It says 12h only during the
  // reset and is put back to text mode 3 right after, so the driver has to keep the pixel scale it
  // took at the reset.
  t.machine().Poke(0x40, 0x49, 0x12);
  EXPECT_EQ(driver.MouseReset(), -1);
  t.machine().Poke(0x40, 0x49, 0x03);
  driver.MouseSetRange(0, 0, 399, 639);
  t.machine().MovePointer(13, 37);
  int16_t y = 0, x = 0, left = 0, right = 0;
  driver.MouseReadPixels(y, x, left, right);
  // Comes back unrounded, where text mode positions would be multiples of 8.
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 37);
  t.machine().MovePointer(700, 500);
  driver.MouseReadPixels(y, x, left, right);
  // A pointer moved beyond the range stops at its edges, so 700, 500 reads as 639, 399.
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 399);
}

}  // namespace
