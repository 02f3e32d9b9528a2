// quill-vga in a real window on a virtual X server: the mouse moved and
// clicked, keys typed through X, the window's picture read back with xwd and
// turned into cells through the same font, the files on disk afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/child_process.h"
#include "e2e/support/editor_screen.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/temp_directory.h"
#include "host/vga/psf_font.h"
#include "pc/vga_palette.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 15s;

bool Installed(const char* program) { return e2e::ResolveProgram(program).find('/') != std::string::npos &&
                                              access(e2e::ResolveProgram(program).c_str(), X_OK) == 0; }

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            int keep_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keep_fd) close(fd);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(e2e::ResolveProgram(argv[0]).c_str(), args.data(), envp.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  if (!e2e::Reap(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A virtual X server on a display number it picks itself.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x600x24", "-nolisten", "tcp"},
                 e2e::ChildEnvironment({}), "", fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    auto until = std::chrono::steady_clock::now() + kPatience;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < until) {
      ssize_t n = read(fds[0], &c, 1);
      if (n == 1 && c == '\n') break;
      if (n == 1) number += c;
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(10ms);
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() { Stop(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// What one cell of the picture shows: the glyph that matches, and colours.
struct Cell {
  int character = -1;  // -1: no glyph of the font (the arrow's borrowed codes)
  int foreground = -1, background = -1;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// An xwd dump in ZPixmap form, 32 bits a pixel.
std::optional<Picture> ParseXwd(const std::string& d) {
  if (d.size() < 100) return std::nullopt;
  uint32_t header = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16), height = Be32(d, 20);
  uint32_t byte_order = Be32(d, 28), bpp = Be32(d, 44), line = Be32(d, 48);
  uint32_t red = Be32(d, 56), green = Be32(d, 60), blue = Be32(d, 64), colours = Be32(d, 76);
  if (format != 2 || bpp != 32) return std::nullopt;
  size_t start = header + static_cast<size_t>(colours) * 12;
  if (d.size() < start + static_cast<size_t>(line) * height) return std::nullopt;
  auto channel = [](uint32_t v, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) { mask >>= 1; ++shift; }
    return (v >> shift) & 0xFF;
  };
  Picture p{static_cast<int>(width), static_cast<int>(height), {}};
  p.rgb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(d.data()) + start + y * line + x * 4;
      uint32_t v = byte_order == 0 ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24)
                                   : (static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
      p.rgb[y * width + x] = channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
    }
  return p;
}

int PaletteIndex(uint32_t rgb) {
  for (int i = 0; i < 16; ++i)
    if (pc::kVgaPalette[i] == rgb) return i;
  return -1;
}

class Session {
 public:
  Session(const VirtualScreen& screen, const std::string& dir) : display_(screen.display()) {
    pid_ = Spawn({QUILL_VGA_BINARY, "--scale", "1"},
                 e2e::ChildEnvironment({{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "dummy"}}), dir);
    vga::FontLoad load = vga::LoadPsfFile(vga::kDefaultFontPath);
    if (load.font) font_ = load.font->glyphs;
  }
  ~Session() { Stop(pid_); }

  std::string X(const std::vector<std::string>& argv) {
    e2e::PipedRun run = e2e::RunPiped(argv, {{"DISPLAY", display_}}, "", "", 5000ms);
    return run.out;
  }
  bool FindWindow() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      std::string id = X({"xdotool", "search", "--class", "quill-vga"});
      if (!id.empty()) {
        window_ = id.substr(0, id.find('\n'));
        std::string geometry = X({"xdotool", "getwindowgeometry", "--shell", window_});
        auto value = [&](const char* key) {
          size_t at = geometry.find(key);
          return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + std::strlen(key)));
        };
        x_ = value("X=");
        y_ = value("Y=");
        if (value("WIDTH=") == 720 && value("HEIGHT=") == 400) return true;
      }
      if (e2e::Reap(pid_)) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The mouse at a dot of the window.
  void MoveTo(int x, int y) { X({"xdotool", "mousemove", std::to_string(x_ + x), std::to_string(y_ + y)}); }

  std::vector<Cell> Cells() {
    std::optional<Picture> p = ParseXwd(X({"xwd", "-silent", "-id", window_}));
    std::vector<Cell> cells(2000);
    if (!p || p->width < 720 || p->height < 400 || font_.empty()) return {};
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) cells[row * 80 + column] = Decode(*p, row, column);
    return cells;
  }
  static std::string Text(const std::vector<Cell>& cells, int row, int first, int last) {
    std::string s;
    for (int c = first; c <= last; ++c) {
      int ch = cells[(row - 1) * 80 + c - 1].character;
      s += ch >= 32 && ch < 127 ? static_cast<char>(ch) : (ch == 0 || ch == 255 ? ' ' : '?');
    }
    return s;
  }
  // Waits until the picture satisfies done; the last cells seen.
  std::vector<Cell> WaitFor(const std::function<bool(const std::vector<Cell>&)>& done) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    std::vector<Cell> cells;
    while (std::chrono::steady_clock::now() < until) {
      cells = Cells();
      if (!cells.empty() && done(cells)) return cells;
      std::this_thread::sleep_for(50ms);
    }
    return cells;
  }
  std::optional<e2e::ExitStatus> WaitForExit() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (auto status = e2e::Reap(pid_)) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  Cell Decode(const Picture& p, int row, int column) const {
    int x0 = column * 9, y0 = row * 16;
    uint32_t a = p.at(x0, y0), b = a;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x)
        if (p.at(x0 + x, y0 + y) != a) b = p.at(x0 + x, y0 + y);
    // Either colour may be the foreground.
    for (auto [fg, bg] : {std::pair{b, a}, {a, b}}) {
      for (int code = 0; code < 256; ++code) {
        bool match = true;
        for (int y = 0; y < 16 && match; ++y) {
          uint8_t bits = font_[code * 16 + y];
          for (int x = 0; x < 8 && match; ++x) {
            uint32_t want = (bits & (0x80 >> x)) ? fg : bg;
            match = p.at(x0 + x, y0 + y) == want;
          }
        }
        if (match) return {code, PaletteIndex(fg), PaletteIndex(bg)};
      }
    }
    return {};
  }

  std::string display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0;
  std::vector<uint8_t> font_;
};

int RowOf(const std::vector<Cell>& cells, const std::string& name) {
  for (int row = e2e::kFirstListRow; row <= e2e::kLastListRow; ++row)
    if (Session::Text(cells, row, 1, static_cast<int>(name.size())) == name) return row;
  return -1;
}

// The row whose field columns show black on light grey: the edit field.
int FieldRow(const std::vector<Cell>& cells) {
  for (int row = e2e::kFirstListRow; row <= e2e::kLastListRow; ++row) {
    const Cell& c = cells[(row - 1) * 80 + 78];
    if (c.background == 7 && (c.foreground == 0 || c.foreground == 7)) return row;
  }
  return -1;
}

TEST(VgaWindow, MouseKeysAndEscOnARealWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  e2e::TempDirectory dir;
  dir.AddFile("alpha.txt", "a");
  dir.AddFile("beta.txt", "bb");
  dir.AddFile("gamma.txt", "ccc");
  dir.AddDescriptions("alpha.txt First of all\r\ngamma.txt The third\r\n");
  Session s(screen, dir.str());
  ASSERT_TRUE(s.FindWindow()) << "no 720x400 window";

  // The list as the program draws it, through the ROM font.
  std::vector<Cell> cells = s.WaitFor([](const std::vector<Cell>& c) { return RowOf(c, "GAMMA.TXT") > 0; });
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
  cells = s.WaitFor([&](const std::vector<Cell>& c) { return c[(target - 1) * 80 + 60].character == -1; });
  EXPECT_EQ(cells[(target - 1) * 80 + 60].character, -1) << "the arrow over row " << target << ", column 61";
  s.X({"xdotool", "click", "1"});
  cells = s.WaitFor([&](const std::vector<Cell>& c) { return FieldRow(c) == target; });
  EXPECT_EQ(FieldRow(cells), target);
  // The mouse to an empty row of the list, where it covers no text and
  // scrolls nothing.
  s.MoveTo(5, 16 * 18 + 8);
  cells = s.WaitFor([&](const std::vector<Cell>& c) { return c[18 * 80].character == -1; });
  EXPECT_EQ(cells[18 * 80].character, -1) << "the arrow's borrowed glyph in row 19, column 1";
  EXPECT_EQ(Session::Text(cells, target, 61, 61), " ") << "the cell the arrow left";

  // Keys: Up and Down move the field, typed text goes into it, Esc saves.
  s.X({"xdotool", "key", "Up"});
  cells = s.WaitFor([&](const std::vector<Cell>& c) { return FieldRow(c) == target - 1; });
  EXPECT_EQ(FieldRow(cells), target - 1);
  s.X({"xdotool", "key", "Down"});
  cells = s.WaitFor([&](const std::vector<Cell>& c) { return FieldRow(c) == target; });
  EXPECT_EQ(FieldRow(cells), target);
  s.X({"xdotool", "key", "End"});
  s.X({"xdotool", "type", "--delay", "20", " again"});
  const std::string before_text = target == alpha ? "First of all" : target == gamma ? "The third" : "";
  cells = s.WaitFor([&](const std::vector<Cell>& c) {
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

}  // namespace
