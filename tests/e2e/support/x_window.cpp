/*
 * Starts an X server and quill-vga as child processes, drives the program with command-line X
 * tools and turns a dump of its window back into character cells. A session borrows the display
 * name of a screen, so the screen has to start first and outlive it. FindWindow must succeed
 * before the mouse is moved or cells are read, since it stores the window id and position both
 * depend on. A picture then goes from xwd through ParseXwd to Decode, which compares each cell
 * with the glyphs in font_. The waits poll against a deadline, and the destructors kill a child
 * that still runs.
 */
#include "e2e/support/x_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "e2e/support/piped_run.h"
#include "host/vga/psf_font.h"
#include "pc/vga_palette.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 15s;

// Returns the child's pid, or -1 when the fork fails, which Stop ignores. keep_fd is the one
// descriptor above 2 that the close loop spares, so that the child can write to a pipe of the
// caller's.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            int keep_fd = -1) {
  // Everything the child needs is made before the fork: after it, the child
  // makes only async-signal-safe calls.
  const std::string program = ResolveProgram(argv[0]);
  // These hold bare pointers into the strings of argv and env, which must stay unchanged until
  // execve.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keep_fd) close(fd);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

void Stop(pid_t pid) {
  // A child that Reap has already collected is not signalled, because its pid may by then belong
  // to another process.
  if (pid <= 0 || Reap(pid)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// Each byte goes through uint8_t first: a plain char of 0x80 or more may be negative and would
// fill the upper bits with ones.
uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// An xwd dump in ZPixmap form, 32 bits a pixel.
std::optional<Picture> ParseXwd(const std::string& d) {
  if (d.size() < 100) return std::nullopt;
  uint32_t header = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16), height = Be32(d, 20);
  uint32_t byte_order = Be32(d, 28), bpp = Be32(d, 44), line = Be32(d, 48);
  uint32_t red = Be32(d, 56), green = Be32(d, 60), blue = Be32(d, 64), colours = Be32(d, 76);
  if (format != 2 || bpp != 32) return std::nullopt;
  // The pixels follow the header and a colour table of 12 bytes an entry: a 100-byte header with
  // 256 entries puts them at 100 + 3072 = 3172.
  size_t start = header + static_cast<size_t>(colours) * 12;
  if (d.size() < start + static_cast<size_t>(line) * height) return std::nullopt;
  // Shifts by the mask's trailing zero bits, so 0xFF0000 gives a shift of 16. A zero mask shifts
  // by nothing.
  auto channel = [](uint32_t v, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return (v >> shift) & 0xFF;
  };
  Picture p{static_cast<int>(width), static_cast<int>(height), {}};
  p.rgb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(d.data()) + start + y * line + x * 4;
      // The top byte is widened before its shift, since 128 or more moved up 24 bits does not fit
      // a signed int.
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

// The top left dot is first taken as background, and the pair is swapped if no glyph fits. In a
// cell of one colour both are equal, so code 0 matches at once: a blank reads as character 0 with
// foreground equal to background. Of glyphs drawn alike, the lowest code wins.
WindowCell Decode(const Picture& p, const std::vector<uint8_t>& font, int row, int column) {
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
        uint8_t bits = font[code * 16 + y];
        // The ninth column is not compared, as a glyph row has only 8 bits; it counts only in the
        // search for the second colour.
        for (int x = 0; x < 8 && match; ++x) match = p.at(x0 + x, y0 + y) == ((bits & (0x80 >> x)) ? fg : bg);
      }
      if (match) return {code, PaletteIndex(fg), PaletteIndex(bg)};
    }
  }
  return {};
}

}  // namespace

bool Installed(const char* program) {
  std::string path = ResolveProgram(program);
  // A result without a slash counts as not found, even if the current directory holds an
  // executable of that name.
  return path.find('/') != std::string::npos && access(path.c_str(), X_OK) == 0;
}

VirtualScreen::VirtualScreen() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x600x24", "-nolisten", "tcp"},
               ChildEnvironment({}), "", fds[1]);
  // With the parent's write end closed, a server that dies makes read return 0 and ends the loop
  // early.
  close(fds[1]);
  // Without this, a silent server would block read and the deadline would never be checked.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string number;
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n == 0 || (n == 1 && c == '\n')) break;
    if (n == 1) number += c;
    if (n < 0) std::this_thread::sleep_for(10ms);
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

VirtualScreen::~VirtualScreen() { Stop(pid_); }

WindowSession::WindowSession(const VirtualScreen& screen, const std::string& dir,
                             const std::vector<std::string>& options)
    : display_(screen.display()) {
  std::vector<std::string> argv = {QUILL_VGA_BINARY, "--scale", "1"};
  argv.insert(argv.end(), options.begin(), options.end());
  // A real X window, whatever video driver the caller's environment names.
  pid_ = Spawn(argv,
               ChildEnvironment({{"DISPLAY", display_},
                                 {"SDL_AUDIODRIVER", "dummy"},
                                 {"SDL_VIDEODRIVER", std::nullopt},
                                 {"SDL_RENDER_DRIVER", std::nullopt}}),
               dir);
  vga::FontLoad load = vga::LoadPsfFile(vga::kDefaultFontPath);
  if (load.font) font_ = load.font->glyphs;
}

WindowSession::~WindowSession() { Stop(pid_); }

std::string WindowSession::X(const std::vector<std::string>& argv) {
  return RunPiped(argv, {{"DISPLAY", display_}}, "", "", std::chrono::milliseconds(5000)).out;
}

bool WindowSession::FindWindow() {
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
      // 80 columns of 9 dots and 25 rows of 16. A missing value reads as -1, so a window not yet
      // at its full size is asked about again.
      if (value("WIDTH=") == 720 && value("HEIGHT=") == 400) return true;
    }
    if (Reap(pid_)) return false;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void WindowSession::MoveTo(int x, int y) {
  X({"xdotool", "mousemove", std::to_string(x_ + x), std::to_string(y_ + y)});
}

std::vector<WindowCell> WindowSession::Cells() {
  std::optional<Picture> p = ParseXwd(X({"xwd", "-silent", "-id", window_}));
  if (!p || p->width < 720 || p->height < 400 || font_.empty()) return {};
  std::vector<WindowCell> cells(2000);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) cells[row * 80 + column] = Decode(*p, font_, row, column);
  return cells;
}

std::string WindowSession::Text(const std::vector<WindowCell>& cells, int row, int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) {
    // Row and column count from 1, so row 2, column 1 is index 80. The cells must be a full set,
    // not the empty result of a failed read.
    int ch = cells[(row - 1) * 80 + c - 1].character;
    s += ch >= 32 && ch < 127 ? static_cast<char>(ch) : (ch == 0 || ch == 255 ? ' ' : '?');
  }
  return s;
}

// After a timeout the last picture is still returned, and it may be empty, so callers test the
// condition again. done never sees an empty set.
std::vector<WindowCell> WindowSession::WaitFor(const std::function<bool(const std::vector<WindowCell>&)>& done) {
  auto until = std::chrono::steady_clock::now() + kPatience;
  std::vector<WindowCell> cells;
  while (std::chrono::steady_clock::now() < until) {
    cells = Cells();
    if (!cells.empty() && done(cells)) return cells;
    std::this_thread::sleep_for(50ms);
  }
  return cells;
}

std::optional<ExitStatus> WindowSession::WaitForExit() {
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    if (std::optional<ExitStatus> status = Reap(pid_)) {
      // Forgetting the collected pid keeps the destructor from signalling it; after a timeout it
      // is kept, and the destructor ends the program.
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

}  // namespace e2e
