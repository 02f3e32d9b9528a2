#include "pc/type_ahead.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

TEST(TypeAhead, KeysBeyondTheBufferWaitInOrder) {
  TestMachine t;
  pc::Machine& m = t.machine();
  pc::TypeAhead ahead;
  for (uint16_t c = 'a'; c < 'a' + 20; ++c) ahead.Add(c);
  ahead.Feed(m);
  EXPECT_EQ(m.keyboard().Count(), 15);
  EXPECT_FALSE(ahead.Empty());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(quill_test::TakeKey(m));
  ahead.Feed(m);
  EXPECT_FALSE(ahead.Empty());
  ASSERT_TRUE(quill_test::TakeKey(m));
  ahead.Feed(m);
  EXPECT_TRUE(ahead.Empty());
  std::string order;
  for (uint16_t code : quill_test::TakeKeys(m)) order += static_cast<char>(code);
  EXPECT_EQ(order, "fghijklmnopqrst");
}

// A key that leaves without saving goes in before the keys waiting ahead
// of it, which it would throw away anyway; a saving key before it keeps
// the queue as typed.
TEST(TypeAhead, LeavingWithoutSavingJumpsTheQueue) {
  constexpr uint16_t kAltX = 0x2D00, kF10 = 0x4400, kEsc = 0x011B, kF2 = 0x3C00, kDown = 0x5000;
  struct Case {
    const char* name;
    std::vector<uint16_t> keys, pressed;
  } cases[] = {
      {"Alt-X behind moves", {kDown, 'a', kDown, kAltX, 'b'}, {kAltX, 'b'}},
      {"F10 behind moves", {kDown, kDown, kF10}, {kF10}},
      {"Esc first: all as typed", {'a', kEsc, kDown, kAltX}, {'a', kEsc, kDown, kAltX}},
      {"F2 first: all as typed", {'a', kF2, kAltX}, {'a', kF2, kAltX}},
      {"no leaving key", {'a', kDown, 'b'}, {'a', kDown, 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine t;
    pc::TypeAhead ahead;
    for (int i = 0; i < 3; ++i) ahead.Add(c.keys);  // more than the buffer holds: a queue
    ahead.LeaveFirst();
    ahead.Feed(t.machine());
    std::vector<uint16_t> expected;
    if (c.pressed.size() < c.keys.size()) {
      expected = c.pressed;
      for (int i = 0; i < 2; ++i) expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    } else {
      for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    }
    expected.resize(std::min<size_t>(expected.size(), 15));
    EXPECT_EQ(quill_test::TakeKeys(t.machine()), expected);
  }
}

TEST(Keyboard, PressOfInsertFlipsTheToggleOnlyWhenTheKeyGoesIn) {
  TestMachine t;
  pc::Machine& m = t.machine();
  EXPECT_TRUE(m.PressKey(pc::kInsertKey));
  EXPECT_EQ(m.ShiftFlags() & 0x80, 0x80);
  EXPECT_TRUE(m.PressKey('x'));
  EXPECT_EQ(m.ShiftFlags() & 0x80, 0x80);
  EXPECT_TRUE(m.PressKey(pc::kInsertKey));
  EXPECT_EQ(m.ShiftFlags() & 0x80, 0);
  while (!m.KeyBufferFull()) EXPECT_TRUE(m.PressKey('y'));
  // A key the buffer cannot take was never pressed for the program.
  EXPECT_FALSE(m.PressKey(pc::kInsertKey));
  EXPECT_EQ(m.ShiftFlags() & 0x80, 0);
}

}  // namespace
