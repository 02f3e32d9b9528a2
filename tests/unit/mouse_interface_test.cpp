/*
 * Drives the mouse interface on an emulated PC and checks its two kinds of pointer: an arrow built
 * from redefined characters, and the pointer of the INT 33h driver. A Rig joins the machine, the
 * interface and a log of driver calls, and Answer takes over single interrupt functions so that a
 * test can play a multitasker or an unusable driver. The tests compare return values with screen
 * text, font and driver state. Answers that are to affect the choice of pointer must be in place
 * before MouseInit, because detection happens there and not when the Rig is built.
 */
#include "mouse/mouse_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/runtime_services.h"
#include "screen/text_screen.h"
#include "support/synthetic_font.h"
#include "support/test_host.h"

namespace {

using mouse::PointerChoice;
using enum mouse::PointerChoice;
using quill_test::TestMachine;

pc::MachineConfig MouseConfig(bool vga, bool driver) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.vga_bios = vga;
  config.mouse_driver = driver;
  return config;
}

// Answers interrupt `number` where `answer` returns true; passes every other
// call on to the handler that was there before.
void Answer(pc::Machine& m, uint8_t number, std::function<bool(pc::Registers&)> answer) {
  const auto old = m.GetVector(number);
  auto [segment, offset] = m.InstallHandler([&m, number, old, answer](pc::Registers& r) {
    if (answer(r)) return;
    const auto mine = m.GetVector(number);
    // Interrupt goes through the vector, so with this handler still in it the call would come back
    // here without end. The old vector is put in for the one call, then this handler returns to
    // watch later ones.
    m.SetVector(number, old.first, old.second);
    m.Interrupt(number, r);
    m.SetVector(number, mine.first, mine.second);
  });
  m.SetVector(number, segment, offset);
}

// Members are built in the order they stand: the machine, the services that take it, then the
// references into the mouse interface. The constructor's handler keeps `this`, so a Rig must stay
// where it was made.
struct Rig {
  TestMachine t;
  pc::Machine& m = t.machine();
  dos::RuntimeServices runtime{m};
  screen::TextScreen screen{m};
  mouse::MouseInterface mouse{m, screen, runtime};
  const mouse::MouseInterfaceState& state = mouse.state();
  mouse::GraphicPointerState& pointer_state = mouse.pointer().state();
  std::vector<uint16_t> driver_functions;  // AX of every INT 33h call

  explicit Rig(bool vga = true, bool with_driver = true) : t(MouseConfig(vga, with_driver)) {
    quill_test::WriteSyntheticFont(m);
    // Fills the character bytes of 25 rows of 80 cells and leaves the attributes alone. The letter
    // depends on the offset, so a cell that is not put back shows: offset 2000 gives 2000 % 26 =
    // 24, a 'Y'.
    for (int offset = 0; offset < 4000; offset += 2) m.Poke(0xB800, offset, static_cast<uint8_t>('A' + offset % 26));
    // Without a driver the vector must stay as the machine left it, since a logging handler would
    // make it look occupied.
    if (with_driver) {
      Answer(m, 0x33, [this](pc::Registers& r) {
        driver_functions.push_back(r.ax);
        return false;
      });
    }
  }

  bool Init(PointerChoice choice = kGraphicWherePossible) { return mouse.MouseInit(choice); }
  int Count(uint16_t function) const {
    int n = 0;
    for (uint16_t f : driver_functions) n += f == function;
    return n;
  }
  // Rows and columns count from 1 and a cell takes two bytes: row 3, column 2 is at (2 * 80 + 1) *
  // 2 = 322.
  uint8_t Code(int row, int column) const { return m.Peek(0xB800, ((row - 1) * 80 + column - 1) * 2); }
  std::vector<uint8_t> Text() const {
    std::vector<uint8_t> bytes(4000);
    for (int i = 0; i < 4000; ++i) bytes[i] = m.Peek(0xB800, i);
    return bytes;
  }
};

struct Multitasker {
  const char* name;
  uint8_t vector;
  std::function<bool(pc::Registers&)> answer;
};

const std::vector<Multitasker>& Multitaskers() {
  static const std::vector<Multitasker> all = {
      {"TopView", 0x15,
       [](pc::Registers& r) {
         if (r.ax != 0x1022) return false;
         r.bx = 0x0001;
         return true;
       }},
      {"Windows enhanced mode", 0x2F,
       [](pc::Registers& r) {
         if (r.ax != 0x1600) return false;
         r.ax = 0x0003;  // 3.00
         return true;
       }},
      {"DESQview", 0x21,
       [](pc::Registers& r) {
         // DESQview is asked through DOS's set-date function 2Bh with the letters DE and SQ as the
         // date. That is no valid date, so plain DOS refuses it with AL = FFh.
         if (r.ax != 0x2B01 || r.cx != 0x4445 || r.dx != 0x5351) return false;
         r.set_al(0x00);
         r.bx = 0x0002;
         return true;
       }},
  };
  return all;
}

TEST(MouseInterface, ModeIsChosenFromTheArgumentTheDisplayAndTheMultitaskers) {
  struct Case {
    std::string name;
    bool vga;
    PointerChoice choice;
    const Multitasker* multitasker;
    bool graphic, visible;
    bool driver_pointer_shown;
  };
  std::vector<Case> cases = {
      {"VGA, no multitasker", true, kGraphicWherePossible, nullptr, true, false, false},
      {"driver pointer asked for", true, kDriverPointer, nullptr, false, true, true},
      {"no VGA BIOS", false, kGraphicWherePossible, nullptr, false, true, true},
  };
  // Under a multitasker the interface uses the driver's pointer but leaves it hidden, unlike the
  // two driver pointer cases above, where MouseInit shows it at once.
  for (const Multitasker& mt : Multitaskers())
    cases.push_back({mt.name, true, kGraphicWherePossible, &mt, false, false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.vga);
    if (c.multitasker) Answer(rig.m, c.multitasker->vector, c.multitasker->answer);
    const auto text = rig.Text();
    EXPECT_TRUE(rig.Init(c.choice));
    EXPECT_TRUE(rig.state.MouseActive);
    EXPECT_EQ(rig.state.GraphicPointer, c.graphic);
    EXPECT_EQ(rig.state.PointerVisible, c.visible);
    EXPECT_EQ(rig.m.mouse().pointer_shown(), c.driver_pointer_shown);
    EXPECT_EQ(rig.m.mouse().pixel_mode(), c.graphic);
    EXPECT_EQ(rig.Text(), text);  // nothing drawn yet
  }
}

TEST(MouseInterface, FirstShowDrawsTheArrowInGraphicMode) {
  Rig rig;
  ASSERT_TRUE(rig.Init());
  rig.mouse.MouseShow();
  EXPECT_TRUE(rig.state.PointerVisible);
  // The pointer starts in the middle: pixel 320, 200 is row 13, column 41.
  EXPECT_EQ(rig.Code(13, 41), 207);
  EXPECT_EQ(rig.Code(14, 42), 210);
  EXPECT_FALSE(rig.m.mouse().pointer_shown());

  rig.m.MovePointer(13, 37);
  rig.m.SetPointerButtons(2);
  // Pixel 13, 37 lies in column 13 / 8 + 1 = 2 and row 37 / 16 + 1 = 3. By the time this call
  // returns, the arrow has moved there and the cell it left has its letter back.
  const auto cell = rig.mouse.MousePosition();
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(cell->row, 3);
  EXPECT_EQ(cell->column, 2);
  EXPECT_EQ(rig.Code(3, 2), 207);
  EXPECT_EQ(rig.Code(13, 41), 'A' + (12 * 160 + 80) % 26);
  const mouse::ButtonState buttons = rig.mouse.MouseButtons();
  EXPECT_FALSE(buttons.left);
  EXPECT_TRUE(buttons.right);
}

TEST(MouseInterface, WindowsAndDesqviewAnswersAreRead) {
  struct WindowsCase {
    uint16_t ax;
    int16_t major, minor;
  };
  // AL = 00h or 80h means no enhanced mode, and AL = 01h or FFh stands for version 2. Otherwise AL
  // is the major and AH the minor version in binary: 5F04h is 4.95.
  const WindowsCase windows[] = {
      {0x0000, 0, 0}, {0x0080, 0, 0}, {0x0001, 2, 0}, {0x00FF, 2, 0}, {0x0A03, 3, 10}, {0x5F04, 4, 95},
  };
  for (const WindowsCase& c : windows) {
    SCOPED_TRACE(c.ax);
    Rig rig;
    Answer(rig.m, 0x2F, [&c](pc::Registers& r) {
      if (r.ax != 0x1600) return false;
      r.ax = c.ax;
      return true;
    });
    const mouse::Version version = rig.mouse.WindowsEnhancedVersion();
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
  }

  struct DesqviewCase {
    uint16_t ax, bx;
    int16_t major, minor;
  };
  // AL = FFh is a refusal, so BX is ignored. Otherwise BH is the major and BL the minor version,
  // 0225h being 2.37, except that 0002h counts as 2.0 and not as 0.2.
  const DesqviewCase desqview[] = {{0x2BFF, 0x1234, 0, 0}, {0x2B00, 0x0002, 2, 0}, {0x2B00, 0x0225, 2, 37}};
  for (const DesqviewCase& c : desqview) {
    SCOPED_TRACE(c.bx);
    Rig rig;
    Answer(rig.m, 0x21, [&c](pc::Registers& r) {
      if (r.ax != 0x2B01) return false;
      r.ax = c.ax;
      r.bx = c.bx;
      return true;
    });
    const mouse::Version version = rig.mouse.DesqviewVersion();
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
  }
}

TEST(MouseInterface, NoMultiplexVectorMeansNoWindows) {
  Rig rig;
  bool asked = false;
  Answer(rig.m, 0x2F, [&asked](pc::Registers&) { return asked = true; });
  // 0000:0000 is the address of the vector table and not of a handler, so the interface has to
  // report no Windows without relying on an answer.
  rig.m.SetVector(0x2F, 0, 0);
  const mouse::Version version = rig.mouse.WindowsEnhancedVersion();
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(version.minor, 0);
  EXPECT_FALSE(asked);
}

// The second MouseInit switches the mouse off and returns false, and a third starts over.
// Switching off has to undo what the pointer changed: screen text, font, pixel mode and driver
// pointer.
TEST(MouseInterface, InitAlternatesBetweenOnAndOff) {
  for (PointerChoice first_choice : {kGraphicWherePossible, kDriverPointer}) {
    SCOPED_TRACE(static_cast<int>(first_choice));
    Rig rig;
    const auto text = rig.Text();
    ASSERT_TRUE(rig.Init(first_choice));
    rig.mouse.MouseShow();
    rig.m.MovePointer(100, 100);
    rig.mouse.MousePosition();

    EXPECT_FALSE(rig.Init(kDriverPointer));  // whatever the argument
    EXPECT_FALSE(rig.state.MouseActive);
    EXPECT_FALSE(rig.state.PointerVisible);
    EXPECT_EQ(rig.Text(), text);
    EXPECT_FALSE(rig.m.mouse().pointer_shown());
    EXPECT_FALSE(rig.m.mouse().pixel_mode());
    // The font plane gives each of the 256 characters 32 bytes, so byte i belongs to glyph i / 32,
    // line i % 32: byte 6624 is the top line of glyph 207.
    for (int i = 0; i < 256 * 32; ++i) {
      ASSERT_EQ(rig.m.vga().font_plane()[i], quill_test::SyntheticGlyphByte(i / 32, i % 32)) << i;
    }
    EXPECT_FALSE(rig.pointer_state.FontSaved);

    // Function 0 is the driver reset, so a higher count afterwards shows that the third MouseInit
    // asked the driver again and did not rely on what the first one found.
    const int resets = rig.Count(0);
    EXPECT_TRUE(rig.Init(first_choice));  // detects afresh
    EXPECT_GT(rig.Count(0), resets);
    EXPECT_EQ(rig.state.GraphicPointer, first_choice == kGraphicWherePossible);
    EXPECT_EQ(rig.pointer_state.FontSaved, first_choice == kGraphicWherePossible);
  }
}

TEST(MouseInterface, ShowAndHideDoNotNest) {
  for (PointerChoice choice : {kGraphicWherePossible, kDriverPointer}) {
    SCOPED_TRACE(static_cast<int>(choice));
    Rig rig;
    ASSERT_TRUE(rig.Init(choice));
    // MouseInit has already shown the driver's pointer. Hidden first, it starts from the same
    // state as the arrow, and the first MouseShow below has something to do.
    if (choice == kDriverPointer) rig.mouse.MouseHide();
    const auto text = rig.Text();
    rig.driver_functions.clear();
    rig.mouse.MouseShow();
    rig.mouse.MouseShow();
    EXPECT_TRUE(rig.state.PointerVisible);
    rig.mouse.MouseHide();
    EXPECT_FALSE(rig.state.PointerVisible);
    EXPECT_EQ(rig.Text(), text);
    EXPECT_FALSE(rig.m.mouse().pointer_shown());
    rig.mouse.MouseHide();
    if (choice == kDriverPointer) {
      // The driver counts hide calls, so a second one passed on would need a second show to undo.
      // Two shows and two hides must reach it as one of each.
      EXPECT_EQ(rig.Count(1), 1);
      EXPECT_EQ(rig.Count(2), 1);
    } else {
      EXPECT_EQ(rig.Count(1) + rig.Count(2), 0);  // the driver's own pointer stays hidden
    }
  }
}

TEST(MouseInterface, DriverPointerPositionIsInTextCells) {
  struct Case {
    uint16_t cx, dx;
    int row, column;
  };
  // The driver reports eight units to a cell in both directions: 632 / 8 + 1 = column 80 and 192 /
  // 8 + 1 = row 25. The last case needs unsigned arithmetic, since 8000h and FFF8h are negative as
  // signed 16-bit numbers.
  const Case cases[] = {
      {0, 0, 1, 1}, {632, 192, 25, 80}, {7, 7, 1, 1}, {8, 15, 2, 2}, {0xFFF8, 0x8000, 4097, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.dx));
    Rig rig;
    ASSERT_TRUE(rig.Init(kDriverPointer));
    // Placed after MouseInit and over the logging handler, so it changes only function 3 and
    // leaves detection to the real driver.
    Answer(rig.m, 0x33, [&c](pc::Registers& r) {
      if (r.ax != 3) return false;
      r.bx = 0;
      r.cx = c.cx;
      r.dx = c.dx;
      return true;
    });
    const auto cell = rig.mouse.MousePosition();
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->row, c.row);
    EXPECT_EQ(cell->column, c.column);
  }
}

TEST(MouseInterface, DriverPointerButtons) {
  struct Case {
    uint16_t buttons;
    bool left, right;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.Init(kDriverPointer));
    rig.m.SetPointerButtons(c.buttons);
    const mouse::ButtonState buttons = rig.mouse.MouseButtons();
    EXPECT_EQ(buttons.left, c.left);
    EXPECT_EQ(buttons.right, c.right);
  }
}

TEST(MouseInterface, WithoutADriverNothingAnswersOrIsReported) {
  struct Case {
    const char* name;
    bool vga;
    PointerChoice choice;
    std::function<void(Rig&)> driver;
  };
  const std::vector<Case> cases = {
      {"VGA, zero vector", true, kGraphicWherePossible, nullptr},
      {"no VGA, zero vector", false, kGraphicWherePossible, nullptr},
      {"driver pointer, zero vector", true, kDriverPointer, nullptr},
      {"VGA, IRET handler", true, kGraphicWherePossible,
       [](Rig& rig) {
         // It answers the reset as a driver with two buttons would, but it is installed with CFh,
         // the IRET instruction that marks an empty handler. That has to outweigh the answer.
         auto [segment, offset] = rig.m.InstallHandler(
             [](pc::Registers& r) {
               if (r.ax == 0) {
                 r.ax = 0xFFFF;
                 r.bx = 2;
               }
             },
             0xCF);
         rig.m.SetVector(0x33, segment, offset);
       }},
      {"driver pointer, reset without buttons", false, kGraphicWherePossible,
       [](Rig& rig) {
         // A reset that reports FFFFh, driver present, but zero buttons counts as no mouse.
         auto [segment, offset] = rig.m.InstallHandler([](pc::Registers& r) {
           if (r.ax == 0) {
             r.ax = 0xFFFF;
             r.bx = 0;
           }
         });
         rig.m.SetVector(0x33, segment, offset);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.vga, false);
    if (c.driver) c.driver(rig);
    const auto text = rig.Text();
    const uint64_t font = rig.m.vga().font_generation();
    EXPECT_FALSE(rig.Init(c.choice));
    EXPECT_FALSE(rig.state.MouseActive);
    rig.mouse.MouseShow();
    EXPECT_FALSE(rig.state.PointerVisible);
    rig.m.SetPointerButtons(3);
    EXPECT_FALSE(rig.mouse.MousePosition().has_value());
    const mouse::ButtonState buttons = rig.mouse.MouseButtons();
    EXPECT_FALSE(buttons.left);
    EXPECT_FALSE(buttons.right);
    std::array<uint32_t, 16> masks{};
    rig.mouse.MouseSetShape(masks, masks);
    rig.mouse.MouseHide();
    EXPECT_EQ(rig.Text(), text);
    EXPECT_EQ(rig.m.vga().font_generation(), font);
    EXPECT_FALSE(rig.Init(c.choice));  // detects again rather than switching off
  }
}

TEST(MouseInterface, PointerBaseCodeDefaultsTo207AndAPresetIsKept) {
  for (int preset : {0, 100}) {
    SCOPED_TRACE(preset);
    Rig rig;
    // Set before MouseInit, which replaces only a base code of 0.
    rig.pointer_state.PointerBaseCode = preset;
    ASSERT_TRUE(rig.Init());
    const int expected = preset == 0 ? 207 : preset;
    EXPECT_EQ(rig.pointer_state.PointerBaseCode, expected);
    rig.mouse.MouseShow();
    EXPECT_EQ(rig.Code(13, 41), expected);
    EXPECT_EQ(rig.Code(14, 42), expected + 3);
  }
}

TEST(MouseInterface, SetShapeActsOnlyOnTheGraphicPointer) {
  std::array<uint32_t, 16> or_masks{}, and_masks{};
  or_masks.fill(0x00FFFF00);
  for (PointerChoice choice : {kGraphicWherePossible, kDriverPointer}) {
    SCOPED_TRACE(static_cast<int>(choice));
    Rig rig;
    ASSERT_TRUE(rig.Init(choice));
    // No MouseShow has come before, yet setting the shape draws the arrow; in driver mode the call
    // leaves the pointer state alone.
    rig.mouse.MouseSetShape(or_masks, and_masks);
    EXPECT_EQ(rig.pointer_state.OrMasks == or_masks, choice == kGraphicWherePossible);
    EXPECT_EQ(rig.pointer_state.PointerDrawn, choice == kGraphicWherePossible);
  }
}

TEST(MouseInterface, OneReadingGivesTheCellAndTheButtonsFromOneDriverCall) {
  for (const PointerChoice choice : {kDriverPointer, kGraphicWherePossible}) {
    SCOPED_TRACE(choice == kDriverPointer ? "driver pointer" : "arrow");
    Rig rig;
    ASSERT_TRUE(rig.Init(choice));
    rig.mouse.MouseShow();
    rig.m.MovePointer(13, 37);
    rig.m.SetPointerButtons(1);
    rig.driver_functions.clear();
    const mouse::MouseReading reading = rig.mouse.MouseRead();
    EXPECT_EQ(rig.Count(3), 1);
    ASSERT_TRUE(reading.position.has_value());
    EXPECT_EQ(reading.position->row, 3);
    EXPECT_EQ(reading.position->column, 2);
    EXPECT_TRUE(reading.buttons.left);
    EXPECT_FALSE(reading.buttons.right);
  }
  Rig off(true, false);
  EXPECT_FALSE(off.Init());
  off.m.SetPointerButtons(3);
  const mouse::MouseReading none = off.mouse.MouseRead();
  EXPECT_FALSE(none.position.has_value());
  EXPECT_FALSE(none.buttons.left || none.buttons.right);
}
}  // namespace
