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
