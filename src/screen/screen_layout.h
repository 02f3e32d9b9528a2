// Where the program's parts stand on the 80x25 text screen: the title frame
// at the top, the list of entries with the edit field on its right, the
// message row over the list, the status frame at the bottom.
#pragma once
#include "screen/draw_window.h"

namespace screen::layout {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// Double frames across the screen's width, above and below the list.
inline constexpr Window kTitleWindow{
    .top = 2, .left = 2, .bottom = 3, .right = 79, .style = FrameStyle::kDouble, .foreground = 11, .background = 1};
inline constexpr Window kStatusWindow{
    .top = 23, .left = 2, .bottom = 24, .right = 79, .style = FrameStyle::kDouble, .foreground = 11, .background = 1};
inline constexpr int kDirectoryRow = kStatusWindow.top;
inline constexpr int kVersionRow = kStatusWindow.bottom;
inline constexpr int kStatusColumn = 3;

// The list: one entry a row, its listing in columns 1..40, its description
// from column 43 on.
inline constexpr int kFirstListRow = 5;
inline constexpr int kLastListRow = 21;
inline constexpr int kListAttr = 0x0F;  // 15 on 0
inline constexpr int kFieldFirstColumn = 43;
inline constexpr int kFieldLastColumn = 79;
inline constexpr int kFieldWidth = kFieldLastColumn - kFieldFirstColumn + 1;

// "Scanning Disk ...", "Saving Descriptions ..." and the messages that wait
// for a key, centred over the list.
inline constexpr int kMessageRow = 12;

}  // namespace screen::layout
