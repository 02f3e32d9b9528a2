/*
 * Fills gaps in ncurses' key table without overriding what the terminal's own description has
 * bound. Ctrl-End has no fixed curses code, so its codes are looked up at run time and returned
 * for the caller to compare with. It needs a curses screen set up beforehand.
 */
#include "host/terminal/key_bindings.h"

#include <curses.h>

namespace terminal {

namespace {

// Above every code ncurses hands out for the terminfo's own extended keys.
constexpr int kCtrlEndCode = KEY_MAX + 0x400;

struct Binding {
  const char* sequence;
  int code;
};

void DefineIfMissing(const char* sequence, int code) {
  // key_defined gives -1 for a sequence that is the start of a longer bound one; that is left
  // alone too.
  if (key_defined(sequence) == 0) define_key(sequence, code);
}

}  // namespace

std::vector<int> DefineMissingKeys() {
  static const Binding kBindings[] = {
      {"\x1b[H", KEY_HOME},  {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
      {"\x1b[F", KEY_END},   {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},    {"\x1b[8~", KEY_END},
      {"\x1b[3~", KEY_DC},   {"\x1b[2~", KEY_IC},    {"\x1bOP", KEY_F(1)},    {"\x1b[11~", KEY_F(1)},
      {"\x1bOQ", KEY_F(2)},  {"\x1b[12~", KEY_F(2)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[A", KEY_UP},
      {"\x1bOA", KEY_UP},    {"\x1b[B", KEY_DOWN},   {"\x1bOB", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},
      {"\x1bOC", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},   {"\x1bOD", KEY_LEFT},
  };
  for (const Binding& b : kBindings) DefineIfMissing(b.sequence, b.code);

  std::vector<int> ctrl_end;
  auto add = [&ctrl_end](int code) {
    // Drops the 0 and -1 of key_defined, which are no key codes.
    if (code > 0) ctrl_end.push_back(code);
  };
  char* terminfo_form = tigetstr("kEND5");
  // tigetstr gives null for an absent capability and -1 for a name that is no string capability;
  // neither may be passed on as a sequence.
  if (terminfo_form != nullptr && terminfo_form != reinterpret_cast<char*>(-1)) add(key_defined(terminfo_form));
  const char* xterm_form = "\x1b[1;5F";
  if (key_defined(xterm_form) == 0) define_key(xterm_form, kCtrlEndCode);
  // Asked again after defining, so an existing binding's code is returned in place of
  // kCtrlEndCode.
  add(key_defined(xterm_form));
  return ctrl_end;
}

}  // namespace terminal
