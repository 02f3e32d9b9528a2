/*
 * Drives an emulated PC the way a DOS program would, through ports, interrupts and memory, and
 * checks what the program gets back. Behind the machine stands a test host with its own clock,
 * which counts sleeps and idle calls and records the speaker's tones, so timing is compared as
 * numbers. Tests load a Registers value, raise an interrupt and read the answer from the same
 * registers. Options such as the mouse driver or the VGA BIOS are set in the configuration before
 * a machine is built.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pc/bios_data.h"
#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

// Waits for the start of a horizontal retrace as the program does.
void WaitRetraceStart(pc::Machine& m, uint16_t port = 0x3DA) {
  // Lets a retrace already under way run out first; otherwise the second loop would end at once in
  // the middle of it and count no new start. The loop bodies are empty, so the waits depend on the
  // port reads to move the machine along.
  while (m.In(port) & 1) {
  }
  while (!(m.In(port) & 1)) {
  }
}

TEST(RetraceClock, EveryWaitCountsOneRetraceStart) {
  TestMachine t;
  // Compared as a difference, so the count need not begin at zero.
  uint64_t before = t.machine().retrace().starts();
  for (int i = 0; i < 1025; ++i) WaitRetraceStart(t.machine());
  EXPECT_EQ(t.machine().retrace().starts() - before, 1025u);
  // 1025 lines at 31.469 kHz are slept off, not spun.
  EXPECT_GT(t.host.sleeps, 0);
  auto slept = t.host.Now() - pc::Clock::time_point{};
  // 1025 lines at 31469 per second take about 32.6 ms; the result may be off by 2.5 ms.
  EXPECT_NEAR(std::chrono::duration<double>(slept).count(), 1025 / 31469.0, 0.0025);
}

TEST(RetraceClock, MonochromeStatusPortIsTheOneThatAnswers) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.monochrome = true;
  TestMachine t(config);
  // With 0xFF bit 0 stays set, so a wait for the retrace on this port would never leave its first
  // loop.
  EXPECT_EQ(t.machine().In(0x3DA), 0xFF);
  uint64_t before = t.machine().retrace().starts();
  WaitRetraceStart(t.machine(), 0x3BA);
  EXPECT_EQ(t.machine().retrace().starts() - before, 1u);
}

TEST(Keyboard, QueueHoldsFifteenKeysAndShiftFlags) {
  TestMachine t;
  pc::Machine& m = t.machine();
  // The BIOS keyboard buffer has sixteen slots and keeps one free to tell full from empty, which
  // leaves room for fifteen keys, here 'a' to 'o'.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.PressKey('a' + i));
  EXPECT_TRUE(m.KeyBufferFull());
  EXPECT_FALSE(m.PressKey('z'));
  pc::Registers r;
  // Function 1 only looks at the next key and function 0 takes it, so both must answer 'a'. A
  // clear zero flag says that a key is waiting.
  r.set_ah(0x01);
  t.machine().Interrupt(0x16, r);
  EXPECT_FALSE(r.zero);
  EXPECT_EQ(r.ax, 'a');
  r.set_ah(0x00);
  t.machine().Interrupt(0x16, r);
  EXPECT_EQ(r.ax, 'a');
  // Flips the Insert bit alone, and function 2 must then report it as set.
  m.SetShiftFlags(m.ShiftFlags() ^ 0x80);
  r.set_ah(0x02);
  t.machine().Interrupt(0x16, r);
  EXPECT_EQ(r.al() & 0x80, 0x80);
}

TEST(Keyboard, EmptyPollIdlesTheHostOnce) {
  TestMachine t;
  t.host.Nothing();
  pc::Registers r;
  r.set_ah(0x01);
  t.machine().Interrupt(0x16, r);
  EXPECT_TRUE(r.zero);
  // One idle call for one empty poll: a program that polls in a loop gives its time to the host
  // and does not spin.
  EXPECT_EQ(t.host.idles, 1);
}

// An empty poll waits briefly while the program is at work or the pointer
// has news, and for input alone once nothing of it has happened for a
// while: no change of the screen, no retrace waited for, no wait of the
// clock, no pointer report.
TEST(Keyboard, AnEmptyPollWaitsForInputAloneOnceTheProgramHasBeenStill) {
  struct Case {
    const char* name;
    std::function<void(pc::Machine&)> act;  // nullptr: nothing
  } cases[] = {
      {"nothing", nullptr},
      {"a cell written", [](pc::Machine& m) { m.Poke(0xB800, 0, 'x'); }},
      {"a retrace waited for", [](pc::Machine& m) { WaitRetraceStart(m); }},
      {"a wait of the clock",
       [](pc::Machine& m) {
         pc::Registers r;
         r.set_ah(0x86);
         r.dx = 1000;
         m.Interrupt(0x15, r);
       }},
      // The program reads the pointer after the poll that brought it.
      {"the pointer moved", [](pc::Machine& m) { m.MovePointer(8, 16); }},
      {"a button pressed", [](pc::Machine& m) { m.SetPointerButtons(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine t;
    // Makes one empty poll and returns how long the machine let the host wait for input.
    auto poll = [&] {
      t.host.Nothing();
      pc::Registers r;
      r.set_ah(0x01);
      t.machine().Interrupt(0x16, r);
      return t.host.last_idle_wait;
    };
    EXPECT_LT(poll(), pc::kStillIdleWait);  // just started
    // Sixty polls of 10 ms let about 600 ms pass with nothing going on, enough for the machine to
    // count the program as still.
    for (int i = 0; i < 60; ++i) poll();    // 10 ms each on the host's clock
    EXPECT_EQ(poll(), pc::kNoTimedWork);
    if (c.act) c.act(t.machine());
    // Any of the actions brings the short wait of 10 ms back at the very next poll; without one
    // the wait stays untimed.
    EXPECT_EQ(poll(), c.act ? std::chrono::microseconds(std::chrono::milliseconds(10)) : pc::kNoTimedWork);
  }
}

// What a program writes to the timer and the speaker port, between waits of
// the machine's clock.
struct SpeakerStep {
  uint16_t port;
  uint8_t value;
  int wait_us = 0;  // the clock runs on this long after the write
};

struct SpeakerCase {
  const char* name;
  std::vector<SpeakerStep> steps;
  // Empty when the speaker must stay silent. A tone that goes on across several writes is one
  // entry with the whole time.
  std::vector<std::pair<int, double>> tones;  // hertz, seconds the speaker sounded
};

TEST(Speaker, TimerChannelTwoAndGateMakeTones) {
  // The pitch is 1193182 divided by the count, rounded: 0x052E is 1326, which gives 900. Command
  // 0xB6 announces a low and then a high byte for channel 2, 0x96 only the low one, 0xA6 only the
  // high one, and 0xB7 a BCD count. Sound needs a complete count and both low bits of port 61h, so
  // a case that lacks one of them expects no tone.
  const SpeakerCase cases[] = {
      {"900 Hz for 5495 us",
       {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x03, 5495}, {0x61, 0x00}},
       {{900, 0.005495}}},
      {"divisor 1 is the timer's clock",
       {{0x43, 0xB6}, {0x42, 1}, {0x42, 0}, {0x61, 0x03, 1000}, {0x61, 0x00}},
       {{1193182, 0.001}}},
      {"divisor 0 counts 65536", {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}, {0x61, 0x03, 2000}, {0x61, 0x00}}, {{18, 0.002}}},
      {"low byte only", {{0x43, 0x96}, {0x42, 0xC8}, {0x61, 0x03, 100}, {0x61, 0x00}}, {{5966, 0.0001}}},
      {"high byte only", {{0x43, 0xA6}, {0x42, 0x10}, {0x61, 0x03, 100}, {0x61, 0x00}}, {{291, 0.0001}}},
      {"BCD count 1000", {{0x43, 0xB7}, {0x42, 0x00}, {0x42, 0x10}, {0x61, 0x03, 100}, {0x61, 0x00}}, {{1193, 0.0001}}},
      {"gate open, data bit off", {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x01, 5000}, {0x61, 0x00}}, {}},
      {"data bit on, gate shut", {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x02, 5000}, {0x61, 0x00}}, {}},
      {"gate opened before any count", {{0x61, 0x03, 5000}, {0x61, 0x00}}, {}},
      {"count loaded while the gate is open",
       {{0x61, 0x03, 3000}, {0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05, 1000}, {0x61, 0x00}},
       {{900, 0.001}}},
      {"another rate ends one tone and starts the next",
       {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x03, 1000}, {0x42, 0x97}, {0x42, 0x02, 2000}, {0x61, 0x00}},
       {{900, 0.001}, {1800, 0.002}}},
      {"the same count again goes on sounding",
       {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x03, 1000}, {0x42, 0x2E}, {0x42, 0x05, 1000}, {0x61, 0x00}},
       {{900, 0.002}}},
      {"other bits of port 61h leave the tone sounding",
       {{0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x03, 1000}, {0x61, 0x0F, 1000}, {0x61, 0x0C}},
       {{900, 0.002}}},
      {"another channel's command leaves channel 2 alone",
       {{0x43, 0xB6}, {0x42, 0x2E}, {0x43, 0x36}, {0x42, 0x05}, {0x61, 0x03, 1000}, {0x61, 0x00}},
       {{900, 0.001}}},
      {"a command starts a count afresh",
       {{0x43, 0xB6}, {0x42, 0x77}, {0x43, 0xB6}, {0x42, 0x2E}, {0x42, 0x05}, {0x61, 0x03, 1000}, {0x61, 0x00}},
       {{900, 0.001}}},
  };
  for (const SpeakerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine t;
    pc::Machine& m = t.machine();
    for (const SpeakerStep& step : c.steps) {
      m.Out(step.port, step.value);
      if (step.port == 0x61) {
        // All bits written must read back, including those that do not concern the speaker,
        // because programs change this port by reading it and altering single bits.
        EXPECT_EQ(m.In(0x61), step.value);
      }
      if (step.wait_us) t.host.SleepUntil(m, t.host.Now() + std::chrono::microseconds(step.wait_us));
    }
    // Stops the test on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(t.host.tones.size(), c.tones.size());
    for (size_t i = 0; i < c.tones.size(); ++i) {
      EXPECT_EQ(t.host.tones[i].first, c.tones[i].first) << i;
      EXPECT_NEAR(t.host.tones[i].second, c.tones[i].second, 1e-9) << i;
    }
  }
}

TEST(SystemServices, WaitRunsTheGivenMicrosecondsThroughTheHost) {
  // The count is split over CX and DX: 65536 is CX 1 and DX 0, so a lost high word would turn it
  // into no wait at all.
  for (uint32_t microseconds : {0u, 1u, 5495u, 65536u, 0x12345678u}) {
    SCOPED_TRACE(microseconds);
    TestMachine t;
    pc::Clock::time_point before = t.host.Now();
    int sleeps = t.host.sleeps;
    pc::Registers r;
    r.set_ah(0x86);
    r.cx = static_cast<uint16_t>(microseconds >> 16);
    r.dx = static_cast<uint16_t>(microseconds & 0xFFFF);
    // Set beforehand so that the check below proves the service cleared it.
    r.carry = true;
    t.machine().Interrupt(0x15, r);
    EXPECT_FALSE(r.carry);
    // A wait of zero goes through the host once too.
    EXPECT_EQ(t.host.sleeps, sleeps + 1);
    EXPECT_EQ(t.host.Now() - before, std::chrono::microseconds(microseconds));
  }
}

TEST(VideoBios, ScrollUpMovesRowsAndFillsWithTheGivenAttribute) {
  TestMachine t;
  auto& m = t.machine();
  // Each row starts with its own letter, 'A' for row 0, and 160 bytes make a row of 80 cells with
  // character and attribute.
  for (int row = 0; row < 25; ++row) m.PokeWord(0xB800, row * 160, 0x0700 | ('A' + row));
  pc::Registers r;
  // Function 6 scrolls up by AL lines, here one, within the window from CX to DX; BH holds the
  // attribute for the emptied line.
  r.ax = 0x0601;
  r.bx = 0x1F00;
  r.cx = 0x0400;  // row 4, column 0
  r.dx = 0x144F;  // row 20, column 79
  m.Interrupt(0x10, r);
  EXPECT_EQ(t.CharAt(5, 1), 'A' + 5);
  EXPECT_EQ(t.CharAt(20, 1), 'A' + 20);
  EXPECT_EQ(t.CharAt(21, 1), ' ');
  EXPECT_EQ(t.AttrAt(21, 1), 0x1F);
  EXPECT_EQ(t.CharAt(22, 1), 'A' + 21);
}

TEST(VideoBios, DisplayCombinationAnswersOnlyWithAVgaBios) {
  for (bool vga : {false, true}) {
    pc::MachineConfig config = quill_test::DefaultTestConfig();
    config.vga_bios = vga;
    TestMachine t(config);
    pc::Registers r;
    r.ax = 0x1A00;
    t.machine().Interrupt(0x10, r);
    // AL repeating the function number is how a program learns that the call is supported;
    // anything else means it is not.
    EXPECT_EQ(r.al() == 0x1A, vga);
  }
}

TEST(Multiplex, FourDosAnswersWithItsVersion) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.four_dos = pc::FourDosVersion{5, 51};
  TestMachine t(config);
  pc::Registers r;
  r.ax = 0xD44D;
  t.machine().Interrupt(0x2F, r);
  EXPECT_EQ(r.ax, 0x44DD);
  EXPECT_EQ(r.bl(), 5);
  EXPECT_EQ(r.bh(), 51);

  config.four_dos.reset();
  TestMachine none(config);
  pc::Registers q;
  q.ax = 0xD44D;
  none.machine().Interrupt(0x2F, q);
  // An unanswered call leaves AX as it was, which is how the caller sees that nobody took it.
  EXPECT_EQ(q.ax, 0xD44D);
}

TEST(Multitaskers, NoneAnswersOnTheHosts) {
  TestMachine t;
  pc::Registers r;
  r.ax = 0x1022;
  t.machine().Interrupt(0x15, r);
  EXPECT_EQ(r.bx, 0);
  // Cleared between the probes, so that one answer cannot pass for the next.
  r = {};
  r.ax = 0x1600;
  t.machine().Interrupt(0x2F, r);
  EXPECT_EQ(r.al(), 0);
  r = {};
  r.ax = 0x2B01;
  // Function 2Bh sets the DOS date and takes the year in CX. 0x4445 is 17477, far beyond the years
  // DOS accepts, so plain DOS answers FFh for an invalid date.
  r.cx = 0x4445;
  r.dx = 0x5351;
  t.machine().Interrupt(0x21, r);
  EXPECT_EQ(r.al(), 0xFF);
}

TEST(Vectors, MouseVectorIsZeroWithoutADriver) {
  TestMachine t;
  auto [segment, offset] = t.machine().GetVector(0x33);
  EXPECT_EQ(segment, 0);
  EXPECT_EQ(offset, 0);
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.mouse_driver = true;
  TestMachine with(config);
  auto [s2, o2] = with.machine().GetVector(0x33);
  EXPECT_NE(s2, 0);
  // 0xCF is the IRET instruction; a program that finds it at the vector concludes that there is no
  // driver, so the built-in handler must not start with it.
  EXPECT_NE(with.machine().Peek(s2, o2), 0xCF);
}

TEST(FontPlane, ReachableAtA000OnlyWhileMapped) {
  TestMachine t;
  auto& m = t.machine();
  // In the text mode setup this window is not mapped, so the write must not reach the font plane.
  m.Poke(0xA000, 100, 0x55);
  EXPECT_EQ(m.vga().font_plane()[100], 0);
  // Each word carries the register index in its low byte and the value in its high byte. Together
  // the five writes select plane 2, turn off odd/even addressing and move the window to A000, the
  // usual steps before loading a font.
  m.OutWord(0x3C4, 0x0402);
  m.OutWord(0x3C4, 0x0704);
  m.OutWord(0x3CE, 0x0204);
  m.OutWord(0x3CE, 0x0005);
  m.OutWord(0x3CE, 0x0406);
  m.Poke(0xA000, 100, 0x55);
  EXPECT_EQ(m.Peek(0xA000, 100), 0x55);
  EXPECT_EQ(m.vga().font_plane()[100], 0x55);
  uint64_t generation = m.video_generation();
  m.Poke(0xB800, 0, 'X');  // the text buffer is not reachable meanwhile
  EXPECT_EQ(m.video_generation(), generation);
  // Brings the window back to B800 with odd/even addressing, after which text writes show again.
  m.OutWord(0x3CE, 0x0104);
  m.OutWord(0x3CE, 0x0E06);
  m.OutWord(0x3CE, 0x1005);
  m.OutWord(0x3C4, 0x0302);
  m.OutWord(0x3C4, 0x0304);
  m.Poke(0xB800, 0, 'X');
  EXPECT_EQ(t.CharAt(1, 1), 'X');
}

TEST(Memory, BlocksGoWhereTheirBytesWouldGo) {
  std::string bytes(32, '\0');
  // Consecutive values from 'A' make every byte different, so a shifted or repeated one is
  // noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x41 + i);
  TestMachine t;
  auto& m = t.machine();
  auto read = [&](uint16_t segment, uint16_t offset) {
    std::string back(bytes.size(), '\0');
    m.ReadMemory(segment, offset, back.data(), back.size());
    return back;
  };

  m.WriteMemory(0x1000, 0x10, bytes.data(), bytes.size());
  EXPECT_EQ(read(0x1000, 0x10), bytes);
  // 0x1000:0x10 and 0x1001:0 are both linear address 0x10010.
  EXPECT_EQ(m.Peek(0x1001, 0), 'A');  // the same place by another segment
  // The bytes just before and just after the block must be untouched: it fills 0x10 to 0x2F.
  EXPECT_EQ(m.Peek(0x1000, 0x0F), 0);
  EXPECT_EQ(m.Peek(0x1000, 0x30), 0);

  // The offset wraps within the segment, as a real-mode address does.
  m.WriteMemory(0x3000, 0xFFF0, bytes.data(), bytes.size());
  EXPECT_EQ(read(0x3000, 0xFFF0), bytes);
  // Sixteen bytes fit from 0xFFF0 up to the segment's end; the other sixteen continue at offset 0
  // and not at 0x4000:0, the next linear address.
  EXPECT_EQ(m.Peek(0x3000, 0xFFFF), 'A' + 15);
  EXPECT_EQ(m.Peek(0x3000, 0x0000), 'A' + 16);
  EXPECT_EQ(m.Peek(0x4000, 0x0000), 0);

  // Text memory shows what a block writes; ROM keeps what it holds.
  const uint64_t generation = m.video_generation();
  m.WriteMemory(0xB800, 0, bytes.data(), bytes.size());
  // In text memory even bytes are characters and odd ones attributes, so the first cell takes 'A'
  // and 'B'.
  EXPECT_EQ(t.CharAt(1, 1), 'A');
  EXPECT_EQ(t.AttrAt(1, 1), 'B');
  EXPECT_GT(m.video_generation(), generation);
  const std::string rom = read(0xF000, 0x8000);
  m.WriteMemory(0xF000, 0x8000, bytes.data(), bytes.size());
  EXPECT_EQ(read(0xF000, 0x8000), rom);
  // Makes sure the ROM did not happen to hold the same bytes, which would make the check above
  // pass for nothing.
  EXPECT_NE(rom, bytes);

  // Across the top of ordinary memory into the font window, unmapped.
  m.WriteMemory(0x9FFF, 0x0000, bytes.data(), bytes.size());
  const std::string across = read(0x9FFF, 0x0000);
  // 0x9FFF:0 is sixteen bytes below 0xA0000, so the first half lands in memory and the second
  // reads back as 0xFF.
  EXPECT_EQ(across.substr(0, 16), bytes.substr(0, 16));
  EXPECT_EQ(across.substr(16), std::string(16, '\xFF'));
}

TEST(Dos, ExitThrowsTheCode) {
  TestMachine t;
  pc::Registers r;
  // AH 4Ch ends the program with the code in AL, so Interrupt must throw and not return.
  r.ax = 0x4C03;
  try {
    t.machine().Interrupt(0x21, r);
    FAIL();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST(Dos, DeviceErrorGoesThroughTheCriticalErrorVector) {
  struct Failing : quill_test::NullFileSystem {
    // No DOS error, but a device error of 2, which has to reach the handler in DI.
    pc::DosResult Delete(std::string_view) override { return {pc::dos_error::kNone, 2}; }
  } files;
  TestMachine t(quill_test::DefaultTestConfig(), &files, &files, &files);
  auto& m = t.machine();
  int seen = -1;
  auto [s, o] = m.InstallHandler([&](pc::Registers& r) {
    seen = r.di;
    // Zero means ignore, so the failed call is given up and not tried again.
    r.set_al(0);
  });
  m.SetVector(0x24, s, o);
  pc::Registers r;
  r.ax = 0x4100;
  m.Interrupt(0x21, r);
  EXPECT_EQ(seen, 2);
}

// A vector reaches the handler installed at its address, by any segment and
// offset of that address, and nothing where none is.
TEST(Machine, AVectorCallsTheHandlerAtItsAddressOnly) {
  TestMachine t;
  auto& m = t.machine();
  int first = 0, second = 0;
  const auto [s1, o1] = m.InstallHandler([&](pc::Registers&) { ++first; });
  const auto [s2, o2] = m.InstallHandler([&](pc::Registers&) { ++second; });
  // A segment step is 16 bytes, so one segment more and an offset 16 less name the same address.
  struct Case {
    uint16_t segment, offset;
    int first, second;
  } cases[] = {
      {s1, o1, 1, 0},
      {s2, o2, 0, 1},
      {static_cast<uint16_t>(s2 + 1), static_cast<uint16_t>(o2 - 16), 0, 1},  // the same address
      {s2, static_cast<uint16_t>(o2 + 1), 0, 0},                            // within one: none
      {s2, static_cast<uint16_t>(o2 + 0x400), 0, 0},                        // past the last
      {0x1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    first = second = 0;
    m.SetVector(0x60, c.segment, c.offset);
    pc::Registers r;
    m.Interrupt(0x60, r);
    EXPECT_EQ(first, c.first) << c.segment << ":" << c.offset;
    EXPECT_EQ(second, c.second) << c.segment << ":" << c.offset;
  }
}

}  // namespace
