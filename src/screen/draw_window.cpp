/*
 * Draws a framed window at once or as a series of growing rectangles. DrawWindow works out each
 * interior, and DrawRectangle paints it whole: the top border with its title, the middle rows, the
 * bottom border, then the shadow outside the frame.
 */
#include "screen/draw_window.h"

#include <algorithm>
#include <string>

namespace screen {

namespace {

constexpr char kShade = static_cast<char>(176);

// Top left, top line, top right, left side, right side, bottom left, bottom
// line, bottom right.
struct FrameChars {
  unsigned char top_left, top, top_right, left, right, bottom_left, bottom, bottom_right;
};

FrameChars FrameFor(FrameStyle style) {
  switch (style) {
    case FrameStyle::kSingle: return {218, 196, 191, 179, 179, 192, 196, 217};
    case FrameStyle::kDouble: return {201, 205, 187, 186, 186, 200, 205, 188};
    case FrameStyle::kDoubleSides: return {214, 196, 183, 186, 186, 211, 196, 189};
    case FrameStyle::kDoubleRules: return {213, 205, 184, 179, 179, 212, 205, 190};
    case FrameStyle::kHalfBlock: return {220, 220, 220, 221, 222, 223, 223, 223};
    default: return {32, 32, 32, 32, 32, 32, 32, 32};
  }
}

std::string Line(unsigned char first, unsigned char middle, unsigned char last, int n) {
  std::string line(static_cast<size_t>(n) + 2, static_cast<char>(middle));
  line.front() = static_cast<char>(first);
  line.back() = static_cast<char>(last);
  return line;
}

// One drawing of the window on the interior (ct, cl)-(cb, cr).
void DrawRectangle(TextScreen& screen, const Window& w, int ct, int cl, int cb, int cr) {
  int attr = TextScreen::MakeAttr(w.foreground, w.background);
  int n = cr - cl + 1;
  FrameChars f = FrameFor(w.style);
  std::string top = Line(f.top_left, f.top, f.top_right, n);
  std::string middle = Line(f.left, ' ', f.right, n);
  std::string bottom = Line(f.bottom_left, f.bottom, f.bottom_right, n);

  // Two corners and two brackets take four cells, so an interior 10 wide has a top of 12 and room
  // for 8 characters of title. Narrower steps of a growing window cut it shorter.
  if (!w.title.empty() && top.size() >= 4) {
    std::string_view t = w.title.substr(0, top.size() - 4);
    top[1] = '[';
    top.replace(2, t.size(), t);
    top[2 + t.size()] = ']';
    screen.DirectWrite(top, ct - 1, cl - 1, attr, w.page, w.fast);
    screen.DirectWrite(t, ct - 1, cl + 1, TextScreen::MakeAttr(w.title_foreground, w.background), w.page, w.fast);
  } else {
    screen.DirectWrite(top, ct - 1, cl - 1, attr, w.page, w.fast);
  }
  for (int r = ct; r <= cb; ++r) screen.DirectWrite(middle, r, cl - 1, attr, w.page, w.fast);
  screen.DirectWrite(bottom, cb + 1, cl - 1, attr, w.page, w.fast);

  int ft = ct - 1, fb = cb + 1, fl = cl - 1, fr = cr + 1;
  if (w.shadow > 0) {
    for (int r = ft + 1; r <= fb; ++r) screen.DirectWrite(std::string(2, kShade), r, fl - 2, w.shadow, w.page, w.fast);
    screen.DirectWrite(std::string(static_cast<size_t>(fr - fl + 1), kShade), fb + 1, fl - 2, w.shadow, w.page, w.fast);
  } else if (w.shadow == -1 || w.shadow == -2) {
    int shade = w.shadow == -1 ? 0x00 : 0x08;
    // PaintBox changes attributes only, so the characters under this shadow stay, while the shade
    // characters above replace them.
    screen.PaintBox(ft + 1, fl - 2, fb, fl - 1, shade, w.page, w.fast);
    screen.PaintBox(fb + 1, fl - 2, fb + 1, fr - 2, shade, w.page, w.fast);
  } else if (w.shadow <= -3) {
    screen.PaintBox(ft + 1, fr + 1, fb, fr + 2, 0x08, w.page, w.fast);
    screen.PaintBox(fb + 1, fl + 2, fb + 1, fr + 2, 0x08, w.page, w.fast);
  }
}

}  // namespace

void DrawWindow(TextScreen& screen, const Window& w) {
  const int top = w.top, left = w.left, bottom = w.bottom, right = w.right;
  if (w.explode == 0) {
    DrawRectangle(screen, w, top, left, bottom, right);
    return;
  }
  int width = right - left + 1, height = bottom - top + 1;
  // Growth starts at the middle, where an even side starts crossed: rows 10 to 13 give ct = 12 and
  // cb = 11, which a step of 1 opens to 11 and 12.
  int ct = top + height / 2, cl = left + width / 2, cb = bottom - height / 2, cr = right - width / 2;
  int row_step = 1, column_step = 1;
  // The longer side moves by the rounded ratio of the sides, so that both arrive at about the same
  // time: 40 by 10 gives (5 + 40) / 10 = 4 columns a step. The shorter side is the divisor and
  // must not be 0.
  if (width < height)
    row_step = std::max(1, (width / 2 + height) / width);
  else
    column_step = std::max(1, (height / 2 + width) / height);
  // Clamping lands each edge exactly on its target, which ends the loop. The test comes last, so
  // even a 1 by 1 window is drawn once.
  do {
    ct = std::max(top, ct - row_step);
    cl = std::max(left, cl - column_step);
    cb = std::min(bottom, cb + row_step);
    cr = std::min(right, cr + column_step);
    DrawRectangle(screen, w, ct, cl, cb, cr);
    if (w.explode > 0) screen.RetraceDelay(w.explode);
  } while (ct != top || cl != left || cb != bottom || cr != right);
}

}  // namespace screen
