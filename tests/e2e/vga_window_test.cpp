// quill-vga in a real window on a virtual X server: the mouse moved and
// clicked, keys typed through X, the window's picture read back as cells, the
// files on disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/x_window.h"
#include "host/vga/vga_host.h"
#include "support/test_host.h"

namespace {

using e2e::WindowCell;
using Session = e2e::WindowSession;

int RowOf(const std::vector<WindowCell>& cells, const std::string& name) {
  for (int row = e2e::kFirstListRow; row <= e2e::kLastListRow; ++row)
    if (Session::Text(cells, row, 1, static_cast<int>(name.size())) == name) return row;
  return -1;
}

// The row whose field columns show black on light grey: the edit field.
int FieldRow(const std::vector<WindowCell>& cells) {
  for (int row = e2e::kFirstListRow; row <= e2e::kLastListRow; ++row) {
    const WindowCell& c = cells[(row - 1) * 80 + 78];
    if (c.background == 7 && (c.foreground == 0 || c.foreground == 7)) return row;
  }
  return -1;
}

// A letter of code page 852 and the console font that draws it.
struct Letter {
  uint8_t code;  // in code page 852
  char32_t character;
  const vga::Font* source;
};

// The PC's font with each letter's code drawn as its source font draws its
// character: the picture read through it names a letter by its 852 code,
// wherever the window puts it. Empty when a source lacks its character.
std::vector<uint8_t> ReadingFont(const vga::Font& pc, const std::vector<Letter>& letters) {
  std::vector<uint8_t> reading(pc.glyphs.begin(), pc.glyphs.begin() + 256 * 16);
  for (const Letter& l : letters) {
    int glyph = l.source->GlyphOf(l.character);
    if (glyph < 0) return {};
    std::copy_n(l.source->glyphs.begin() + glyph * 16, 16, reading.begin() + l.code * 16);
  }
  return reading;
}

// quill-vga in code page 852 on a directory of one file with one
// description, its picture read through a font of the test's.
struct Window852 {
  e2e::VirtualScreen screen;
  e2e::TempDirectory dir;
  std::optional<Session> session;

  void Start(const std::string& name, const std::string& description, const std::vector<uint8_t>& reading) {
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    dir.AddFile(name, name.substr(0, 1));
    dir.AddDescriptions(name + " " + description + "\r\n");
    session.emplace(screen, dir.str(), std::vector<std::string>{"--codepage=852"});
    ASSERT_TRUE(session->FindWindow()) << "no 720x400 window";
    session->ReadThrough(reading);
  }
};

// The codes of length cells of a file's description, from column 43: '!'
// for a cell of no glyph, a blank glyph as a space.
std::string DescriptionCodes(const std::vector<WindowCell>& c, const std::string& name, size_t length) {
  int row = RowOf(c, name);
  if (row < 0) return std::string();
  std::string codes;
  for (int column = 43; column < 43 + static_cast<int>(length); ++column) {
    int code = c[(row - 1) * 80 + column - 1].character;
    codes += code < 0 ? '!' : code == 0 || code == 0xFF ? ' ' : static_cast<char>(code);
  }
  return codes;
}

TEST(VgaWindow, MouseKeysAndEscOnARealWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!e2e::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  e2e::VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  e2e::TempDirectory dir;
  dir.AddFile("alpha.txt", "a");
  dir.AddFile("beta.txt", "bb");
  dir.AddFile("gamma.txt", "ccc");
  dir.AddDescriptions("alpha.txt First of all\r\ngamma.txt The third\r\n");
  Session s(screen, dir.str());
  ASSERT_TRUE(s.FindWindow()) << "no 720x400 window";

  // The list as the program draws it, through the ROM font.
  std::vector<WindowCell> cells = s.WaitFor([](const std::vector<WindowCell>& c) { return RowOf(c, "GAMMA.TXT") > 0; });
  ASSERT_FALSE(cells.empty());
  const int alpha = RowOf(cells, "ALPHA.TXT"), beta = RowOf(cells, "BETA.TXT"), gamma = RowOf(cells, "GAMMA.TXT");
  ASSERT_GT(alpha, 0);
  ASSERT_GT(beta, 0);
  ASSERT_GT(gamma, 0);
  EXPECT_EQ(Session::Text(cells, alpha, 43, 54), "First of all");
  EXPECT_EQ(Session::Text(cells, gamma, 43, 51), "The third");
  EXPECT_EQ(FieldRow(cells), e2e::kFirstListRow);
  // The last of the three rows, away from the field.
  const int target = std::max({alpha, beta, gamma});
  const std::string target_name = target == alpha ? "alpha.txt" : target == beta ? "beta.txt" : "gamma.txt";
  ASSERT_GT(target, e2e::kFirstListRow);

  // A click on the row moves the field there; the arrow stands in the cell
  // under the mouse.
  s.MoveTo(60 * 9 + 4, (target - 1) * 16 + 8);
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return c[(target - 1) * 80 + 60].character == -1; });
  EXPECT_EQ(cells[(target - 1) * 80 + 60].character, -1) << "the arrow over row " << target << ", column 61";
  s.X({"xdotool", "click", "1"});
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return FieldRow(c) == target; });
  EXPECT_EQ(FieldRow(cells), target);
  // The mouse to an empty row of the list, where it covers no text and
  // scrolls nothing.
  s.MoveTo(5, 16 * 18 + 8);
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return c[18 * 80].character == -1; });
  EXPECT_EQ(cells[18 * 80].character, -1) << "the arrow's borrowed glyph in row 19, column 1";
  EXPECT_EQ(Session::Text(cells, target, 61, 61), " ") << "the cell the arrow left";

  // Keys: Up and Down move the field, typed text goes into it, Esc saves.
  s.X({"xdotool", "key", "Up"});
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return FieldRow(c) == target - 1; });
  EXPECT_EQ(FieldRow(cells), target - 1);
  s.X({"xdotool", "key", "Down"});
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return FieldRow(c) == target; });
  EXPECT_EQ(FieldRow(cells), target);
  s.X({"xdotool", "key", "End"});
  s.X({"xdotool", "type", "--delay", "20", " again"});
  const std::string before_text = target == alpha ? "First of all" : target == gamma ? "The third" : "";
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) {
    return Session::Text(c, target, 43, 43 + static_cast<int>(before_text.size()) + 5) == before_text + " again";
  });
  EXPECT_EQ(Session::Text(cells, target, 43, 43 + static_cast<int>(before_text.size()) + 5), before_text + " again");
  EXPECT_EQ(cells[(target - 1) * 80 + 44].background, 7);
  EXPECT_EQ(cells[(target - 1) * 80 + 44].foreground, 0);
  s.X({"xdotool", "key", "Escape"});
  std::optional<e2e::ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status) << "quill-vga did not end after Esc";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  std::optional<std::string> saved = dir.ReadFile("descript.ion");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find(target_name + " " + before_text + " again\r\n"), std::string::npos) << *saved;
  const std::string untouched = target == alpha ? "gamma.txt The third\r\n" : "alpha.txt First of all\r\n";
  EXPECT_NE(saved->find(untouched), std::string::npos) << *saved;
}

// A code page 852 file in the window: its letters drawn as the console
// fonts draw those characters, not as code page 437's letters of the same
// codes.
TEST(VgaWindow, ACodePage852FileShowsItsOwnLetters) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!e2e::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string fonts = "/usr/share/consolefonts/";
  vga::FontLoad pc437 = vga::LoadPsfFile(fonts + "default8x16.psf.gz");
  vga::FontLoad latin2 = vga::LoadPsfFile(fonts + "iso02.f16.psf.gz");
  vga::FontLoad wide = vga::LoadPsfFile(fonts + "LatArCyrHeb-16.psf.gz");
  ASSERT_TRUE(pc437.font && latin2.font && wide.font);
  const std::vector<Letter> letters = {{0x85, U'\u016F', &*latin2.font}, {0xA5, U'\u0105', &*latin2.font},
                                       {0x9F, U'\u010D', &*latin2.font}, {0xD8, U'\u011B', &*latin2.font},
                                       {0x9D, U'\u0141', &*latin2.font}, {0xE3, U'\u0143', &*wide.font}};
  // The picture is read through the PC's font with the letters' codes
  // drawn as the source fonts draw their characters.
  const std::vector<uint8_t> reading = ReadingFont(*pc437.font, letters);
  ASSERT_FALSE(reading.empty());
  std::string description = "K";
  for (const Letter& l : letters) description += static_cast<char>(l.code);
  Window852 w;
  ASSERT_NO_FATAL_FAILURE(w.Start("kun.txt", description, reading));
  Session& s = *w.session;
  e2e::TempDirectory& dir = w.dir;
  const int columns = static_cast<int>(description.size());
  auto shown = [&](const std::vector<WindowCell>& c) { return DescriptionCodes(c, "KUN.TXT", description.size()); };

  std::vector<WindowCell> cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return shown(c) == description; });
  EXPECT_EQ(shown(cells), description);
  // Through the PC's font alone those cells are other letters or none.
  s.ReadThrough(std::vector<uint8_t>(pc437.font->glyphs.begin(), pc437.font->glyphs.begin() + 256 * 16));
  std::string as437 = shown(s.Cells());
  ASSERT_EQ(as437.size(), description.size());
  for (int i = 1; i < columns; ++i) EXPECT_NE(as437[i], description[i]) << "column " << 43 + i;
  s.X({"xdotool", "key", "Escape"});
  std::optional<e2e::ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir.ReadFile("descript.ion"), "kun.txt " + description + "\r\n");
}

// The arrow redefines the glyphs of six codes while it is set up: a code
// page 852 file whose letters stand at those codes in the page (ď Ď Đ đ)
// shows them whole wherever the arrow is, and an edit keeps the file in 852.
TEST(VgaWindow, LettersAtTheArrowsCodesShowWhole) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!e2e::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string fonts = "/usr/share/consolefonts/";
  vga::FontLoad pc437 = vga::LoadPsfFile(fonts + "default8x16.psf.gz");
  vga::FontLoad latin2 = vga::LoadPsfFile(fonts + "iso02.f16.psf.gz");
  ASSERT_TRUE(pc437.font && latin2.font);
  const vga::Font* iso = &*latin2.font;
  const std::vector<uint8_t> reading = ReadingFont(
      *pc437.font, {{0xD4, U'\u010F', iso}, {0xD2, U'\u010E', iso}, {0xD1, U'\u0110', iso}, {0xD0, U'\u0111', iso}});
  ASSERT_FALSE(reading.empty());
  const std::string description =
      "\xD4\xA0"
      "belsk\x82 \xD2\xD1\xD0";  // ďábelské ĎĐđ
  Window852 w;
  ASSERT_NO_FATAL_FAILURE(w.Start("dabel.txt", description, reading));
  Session& s = *w.session;
  e2e::TempDirectory& dir = w.dir;
  auto shown = [](const std::vector<WindowCell>& c, size_t length) { return DescriptionCodes(c, "DABEL.TXT", length); };

  std::vector<WindowCell> cells =
      s.WaitFor([&](const std::vector<WindowCell>& c) { return RowOf(c, "DABEL.TXT") > 0; });
  const int row = RowOf(cells, "DABEL.TXT");
  ASSERT_GT(row, 0);
  // The field to the file's row, then the arrow to an empty row below.
  s.MoveTo(20 * 9 + 4, (row - 1) * 16 + 8);
  s.X({"xdotool", "click", "1"});
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return FieldRow(c) == row; });
  ASSERT_EQ(FieldRow(cells), row);
  // The cursor after the text, off the letters.
  s.X({"xdotool", "key", "End"});
  s.MoveTo(60 * 9 + 4, 16 * 18 + 8);
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) {
    return c[18 * 80 + 60].character == -1 && shown(c, description.size()) == description;
  });
  ASSERT_EQ(cells[18 * 80 + 60].character, -1) << "no arrow in row 19, column 61";
  EXPECT_EQ(shown(cells, description.size()), description);

  const std::string typed = description + " \xD4";
  s.X({"xdotool", "type", "--delay", "20", " "});
  cells = s.WaitFor([&](const std::vector<WindowCell>& c) { return shown(c, typed.size()) == description + "  "; });
  // xdotool types a character that the keymap lacks by binding it to a
  // spare key for a moment; a client that reads the key after the binding
  // was taken back (a loaded machine) gets another character, or none. That
  // slip is the tool's, not the window's: it is deleted and typed again. An
  // x typed behind it (on the keymap, so never slipping) takes the cursor off
  // its cell and shows where the typing got to.
  const size_t at = typed.size() - 1;  // the cell of the letter
  auto code_at = [&](const std::vector<WindowCell>& c, size_t i) {
    std::string codes = shown(c, i + 1);
    return codes.size() > i ? codes[i] : '\0';
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    s.X({"xdotool", "type", "\u010F"});
    s.X({"xdotool", "type", "x"});
    cells =
        s.WaitFor([&](const std::vector<WindowCell>& c) { return code_at(c, at) == 'x' || code_at(c, at + 1) == 'x'; });
    const bool typed_one = code_at(cells, at + 1) == 'x';
    const char letter = code_at(cells, at);
    const bool right = typed_one && letter == '\xD4';
    // Back to the letter's place: the x, and a wrong letter with it.
    if (right || !typed_one) {
      s.X({"xdotool", "key", "BackSpace"});
    } else {
      s.X({"xdotool", "key", "BackSpace", "BackSpace"});
    }
    cells = s.WaitFor([&](const std::vector<WindowCell>& c) {
      return code_at(c, at + 1) != 'x' && code_at(c, at) != 'x' && (right || code_at(c, at) == ' ');
    });
    if (right) break;
  }
  EXPECT_EQ(shown(cells, typed.size()), typed);
  s.X({"xdotool", "key", "Escape"});
  std::optional<e2e::ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status) << "quill-vga did not end after Esc";
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir.ReadFile("descript.ion"), "dabel.txt " + typed + "\r\n");
}

// With nothing timed pending the window waits for input alone: with the
// help window up (no cursor blinks) it does not wake at all, where it woke
// ten times a second before; the field open, it wakes for the cursor's
// blink phases (8.8 a second) and the X server's answer to each one-cell
// frame, and no more.
TEST(VgaWindow, AnIdleWindowWakesOnlyForTheCursorsBlink) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!e2e::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  e2e::VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  e2e::TempDirectory dir;
  dir.AddFile("alpha.txt", "a");
  Session s(screen, dir.str());
  ASSERT_TRUE(s.FindWindow()) << "no 720x400 window";
  s.WaitFor([](const std::vector<WindowCell>& c) { return FieldRow(c) == e2e::kFirstListRow; });
  constexpr auto kWindow = std::chrono::seconds(3);
  auto wake_ups = [&] {
    std::optional<unsigned long long> before = e2e::WakeUps(s.pid());
    std::this_thread::sleep_for(kWindow);
    std::optional<unsigned long long> after = e2e::WakeUps(s.pid());
    return before && after ? static_cast<long long>(*after - *before) : -1;
  };
  long long field = wake_ups();
  s.X({"xdotool", "key", "F1"});
  s.WaitFor([](const std::vector<WindowCell>& c) {
    return Session::Text(c, e2e::kFirstListRow + 13, 1, 80).find("Press any key") != std::string::npos;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long long help = wake_ups();
  std::printf("idle 3 s: %lld wake-ups with the field open, %lld with the help window\n", field, help);
  EXPECT_GE(field, 0);
  EXPECT_LE(field, 3 * 9 * 3);  // three a phase at most
  EXPECT_GE(help, 0);
  EXPECT_LE(help, 3);  // one a second at most
  s.X({"xdotool", "key", "z"});
  s.X({"xdotool", "key", "F10"});
  std::optional<e2e::ExitStatus> status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The window host in this process on the virtual screen: its wait is a
// poll of the X connection, which an event already in SDL's queue ends at
// once and the pointer moved through the server wakes.
TEST(VgaWindow, OnX11TheWaitPollsTheConnection) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!e2e::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  e2e::VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", screen.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  vga::VgaOptions options;
  options.scale = 1;
  vga::VgaHost host(options);
  EXPECT_TRUE(host.waits_on_connection());
  quill_test::NullFileSystem files;
  pc::MachineConfig config;
  host.FitMachine(config);
  pc::Machine m(host, files, files, files, config);
  host.PowerOn(m);
  // What the server sends about the new window is taken in first.
  for (int settle = 0; settle < 10; ++settle) host.Idle(m, std::chrono::milliseconds(20));

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.text[0] = 'q';
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  host.Idle(m, pc::kStillIdleWait);
  ASSERT_FALSE(m.keyboard().Empty());
  pc::Registers read;
  read.set_ah(0x00);  // the key, as the program reads it
  m.Interrupt(0x16, read);
  EXPECT_EQ(read.al(), 'q');

  int left = 0, top = 0;
  SDL_GetWindowPosition(host.window(), &left, &top);
  const std::string move =
      "xdotool mousemove " + std::to_string(left + 9 * 30 + 4) + " " + std::to_string(top + 16 * 10 + 8);
  ASSERT_EQ(std::system(move.c_str()), 0);
  // The report comes in the first wait after the server sent it.
  for (int wait = 0; wait < 50 && m.mouse().x() / 8 != 30; ++wait) host.Idle(m, pc::kStillIdleWait);
  EXPECT_EQ(m.mouse().x() / 8, 30);
  EXPECT_EQ(m.mouse().y() / 8, 10);
  host.Close();
}

// No display to open a window on: the run ends before anything started,
// with exit code 2 and the reason, as an unusable terminal does; SDL's own
// fallback on a driver that draws into memory (an editor never seen, its
// keys never coming) is no window either.
TEST(VgaWindow, NoWindowIsAnUnusableDisplay) {
  const e2e::EnvChanges cases[] = {
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}},
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
      {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
  };
  for (const e2e::EnvChanges& env : cases) {
    e2e::TempDirectory dir;
    dir.AddFile("alpha.txt", "a");
    e2e::PipedRun run = e2e::RunPiped({QUILL_VGA_BINARY}, env, dir.str());
    ASSERT_FALSE(run.timed_out) << "a run without a window went on";
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 2);
    EXPECT_NE(run.err.find("quill-vga: no window can be opened: "), std::string::npos) << run.err;
    EXPECT_FALSE(dir.ReadFile("descript.ion"));
  }
}

}  // namespace
