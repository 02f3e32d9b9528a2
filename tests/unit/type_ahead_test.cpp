#include "pc/type_ahead.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

TEST(TypeAhead, KeysBeyondTheBufferWaitInOrder) {
  TestMachine t;
  pc::Keyboard& keyboard = t.machine().keyboard();
  pc::TypeAhead ahead;
  for (uint16_t c = 'a'; c < 'a' + 20; ++c) ahead.Add(c);
  ahead.Feed(keyboard);
  EXPECT_EQ(keyboard.Count(), 15);
  EXPECT_FALSE(ahead.Empty());
  uint16_t code = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(keyboard.Pop(code));
  ahead.Feed(keyboard);
  EXPECT_FALSE(ahead.Empty());
  ASSERT_TRUE(keyboard.Pop(code));
  ahead.Feed(keyboard);
  EXPECT_TRUE(ahead.Empty());
  std::string order;
  while (keyboard.Pop(code)) order += static_cast<char>(code);
  EXPECT_EQ(order, "fghijklmnopqrst");
}

TEST(Keyboard, PressOfInsertFlipsTheToggleOnlyWhenTheKeyGoesIn) {
  TestMachine t;
  pc::Keyboard& keyboard = t.machine().keyboard();
  EXPECT_TRUE(keyboard.Press(pc::kInsertKey));
  EXPECT_EQ(keyboard.ShiftFlags() & 0x80, 0x80);
  EXPECT_TRUE(keyboard.Press('x'));
  EXPECT_EQ(keyboard.ShiftFlags() & 0x80, 0x80);
  EXPECT_TRUE(keyboard.Press(pc::kInsertKey));
  EXPECT_EQ(keyboard.ShiftFlags() & 0x80, 0);
  while (!keyboard.Full()) keyboard.Push('y');
  // A key the buffer cannot take was never pressed for the program.
  EXPECT_FALSE(keyboard.Press(pc::kInsertKey));
  EXPECT_EQ(keyboard.ShiftFlags() & 0x80, 0);
}

}  // namespace
