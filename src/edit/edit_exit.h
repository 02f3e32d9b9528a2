// How the edit field returned, acted on by the browse loop.
#pragma once

namespace edit {

enum class EditExit {
  ExitNone = 0,
  ExitEnter = -1,
  ExitEscape = -4,
  ExitUp = -5,
  ExitDown = -6,
  ExitQuit = -7,
  ExitRestore = -8,
  ExitHelp = -9,
  ExitMouseRow = -10,
  ExitUndo = -11,
};

}  // namespace edit
