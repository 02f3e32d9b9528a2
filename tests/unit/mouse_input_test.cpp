#include "host/display/mouse_input.h"

#include <gtest/gtest.h>

namespace display {
namespace {

MouseReport At(int column, int row) { return {column, row, 0, 0, 0}; }
MouseReport Pressed(uint16_t b) { return {3, 4, b, 0, 0}; }
MouseReport Released(uint16_t b) { return {3, 4, 0, b, 0}; }
MouseReport Clicked(uint16_t b) { return {3, 4, 0, 0, b}; }

TEST(MouseInput, PressAndReleaseInSeparatePollsAreSeenAtOnce) {
  MouseInput m;
  m.Report(Pressed(1));
  EXPECT_EQ(m.buttons(), 1);
  m.BeginPoll();
  m.Report(Released(1));
  EXPECT_EQ(m.buttons(), 0);
}

TEST(MouseInput, AButtonUpAgainBeforeThePollStaysDownForOnePoll) {
  struct Case {
    const char* name;
    MouseReport first, second;
  } cases[] = {
      {"press then release", Pressed(1), Released(1)},
      {"click", Clicked(1), At(3, 4)},
      {"right click", Clicked(2), At(3, 4)},
  };
  for (const Case& c : cases) {
    MouseInput m;
    m.Report(c.first);
    m.Report(c.second);
    uint16_t button = c.first.pressed | c.first.clicked;
    EXPECT_EQ(m.buttons(), button) << c.name;
    m.BeginPoll();
    EXPECT_EQ(m.buttons(), 0) << c.name;
  }
}

TEST(MouseInput, PressedAgainBeforeThePollCancelsTheHeldRelease) {
  MouseInput m;
  m.Report(Pressed(1));
  m.Report(Released(1));
  m.Report(Pressed(1));  // a drag that arrives as PRESSED
  m.BeginPoll();
  EXPECT_EQ(m.buttons(), 1);
}

TEST(MouseInput, MotionKeepsTheButtonsAndOnlyTheLastPlaceCounts) {
  MouseInput m;
  m.Report(Pressed(2));
  m.BeginPoll();
  EXPECT_TRUE(m.TakeChanged());
  for (int x = 0; x < 50; ++x) m.Report(At(x, 7));
  EXPECT_EQ(m.column(), 49);
  EXPECT_EQ(m.row(), 7);
  EXPECT_EQ(m.buttons(), 2);
  EXPECT_TRUE(m.TakeChanged());
  EXPECT_FALSE(m.TakeChanged());
  m.Report(At(49, 7));
  EXPECT_FALSE(m.TakeChanged());
}

// Motion reports that say which buttons are down mend a press or a release
// that never arrived on its own.
TEST(MouseInput, MotionThatNamesTheHeldButtonsMendsLostReports) {
  MouseInput m;
  m.Report(Pressed(1));
  m.BeginPoll();
  MouseReport hover = At(10, 16);
  hover.held = 0;
  m.Report(hover);  // the release got lost: the button is up again
  EXPECT_EQ(m.buttons(), 0);
  EXPECT_EQ(m.row(), 16);
  MouseReport drag = At(11, 16);
  drag.held = 1;
  m.Report(drag);  // the press got lost: the button is down
  EXPECT_EQ(m.buttons(), 1);
  m.BeginPoll();
  EXPECT_EQ(m.buttons(), 1);
}

}  // namespace
}  // namespace display
