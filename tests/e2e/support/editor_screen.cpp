/*
 * Helpers that tell tests what the editor should list, what its screen shows and how busy its
 * process is. Expected rows come from reading the directory itself, and the screen checks read
 * text, colours and cursor from the terminal's cells. The process figures are running totals from
 * /proc, so a test has to take the difference of two readings.
 */
#include "e2e/support/editor_screen.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "e2e/support/pc_color.h"
#include "e2e/support/utf8.h"

namespace e2e {

// Names stay in the order readdir gives them, unsorted, since tests turn a position here into a
// screen row. Sorting would break that match.
std::vector<std::string> SearchOrder(const TempDirectory& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.str().c_str()), closedir);
  if (!d) return names;
  while (dirent* entry = readdir(d.get())) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "descript.ion") == 0) continue;
    std::optional<std::string> attribute = dir.DosAttribute(name);
    // Bits 0x2 and 0x4 are the DOS hidden and system attributes: "0x2" & 0x6 is 2, so that file is
    // left out, while "0x20" gives 0 and stays.
    if (attribute && (std::stoul(attribute->c_str(), nullptr, 16) & 0x6) != 0) continue;
    names.push_back(name);
  }
  return names;
}

// Descriptions belong to listing positions, not to fixed names: the files must exist before the
// order can be read, and only then is each description paired with a name. An empty description
// leaves its file without a line, and descriptions past the sixth are ignored.
DescribedFiles::DescribedFiles(const std::vector<std::string>& descriptions,
                               const std::optional<std::string>& dos_attribute) {
  static const char* const kNames[] = {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt", "zeta.txt"};
  for (std::size_t i = 0; i < descriptions.size() && i < std::size(kNames); ++i) dir.AddFile(kNames[i], "x");
  order = SearchOrder(dir);
  std::string file;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (!descriptions[i].empty()) file += order[i] + " " + descriptions[i] + "\r\n";
  dir.AddDescriptions(file, dos_attribute);
}

std::string FieldText(const PtyTerminal& term, int row) { return term.Text(row, kFieldColumn, kFieldWidth); }

// Pads with blanks or cuts to the field's width, counted in code points rather than bytes, so the
// result compares equal to a whole FieldText.
std::string FieldCells(const std::string& text) {
  std::vector<uint32_t> glyphs = DecodeUtf8(text);
  glyphs.resize(kFieldWidth, ' ');
  std::string cells;
  for (uint32_t glyph : glyphs) AppendUtf8(cells, glyph);
  return cells;
}

bool FieldOpenOn(const PtyTerminal& term, int row) {
  auto background = [&](int r, int c) {
    std::string colors = PcColors(term.CellAt(r, c));
    return colors.substr(colors.find(" on ") + 4);
  };
  for (int c = kFieldColumn; c < kFieldColumn + kFieldWidth; ++c) {
    if (PcColors(term.CellAt(row, c)) != "0 on 7") return false;
  }
  // The cells on either side must differ, which proves the field is exactly kFieldWidth wide; the
  // loop below rules out a second field still drawn on another row.
  if (background(row, kFieldColumn - 1) == "7" || background(row, kFieldColumn + kFieldWidth) == "7") return false;
  for (int r = kFirstListRow; r <= kLastListRow; ++r) {
    if (r != row && background(r, kFieldColumn) == "7") return false;
  }
  auto [cursor_row, cursor_col] = term.CursorPosition();
  return term.modes().cursor_visible && cursor_row == row && cursor_col >= kFieldColumn &&
         cursor_col < kFieldColumn + kFieldWidth;
}

bool WaitForField(PtyTerminal& term, int row, Millis timeout) {
  return term.WaitUntil([&] { return FieldOpenOn(term, row); }, timeout);
}

std::optional<double> ScheduledCpuSeconds(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return std::nullopt;
  double seconds = 0;
  bool any = false;
  // Sums over the threads; one whose file can't be read is skipped, and nullopt comes back only if
  // none could be read.
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long running_ns = 0;
    if (in >> running_ns) {
      seconds += static_cast<double>(running_ns) / 1e9;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return seconds;
}

// Counts voluntary context switches: a thread that blocks to wait gives up the CPU once, so the
// growth of this total approximates how often the process woke.
std::optional<unsigned long long> WakeUps(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return std::nullopt;
  unsigned long long switches = 0;
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view kKey = "voluntary_ctxt_switches:";
      // Matching from the start of the line keeps out "nonvoluntary_ctxt_switches:", which
      // contains the same key.
      if (line.compare(0, kKey.size(), kKey) == 0) {
        switches += std::stoull(line.substr(kKey.size()));
        any = true;
      }
    }
  }
  if (!any) return std::nullopt;
  return switches;
}

// Both limits grow with the window: for 2000 ms, at most 0.2 CPU seconds and twice
// kIdleWakeUpsPerSecond.
void ExpectAsleep(const IdleFigures& idle, Millis window) {
  double seconds = static_cast<double>(window.count()) / 1000.0;
  EXPECT_LE(static_cast<double>(idle.wake_ups), kIdleWakeUpsPerSecond * seconds) << "wake-ups in the window";
  EXPECT_LE(idle.cpu_seconds, seconds / 10) << "CPU seconds in the window";
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Nearest rank, without interpolation: p = 50 of 5 samples gives 2.5, rounded up to rank 3, the
  // middle one. The clamp makes p = 0 the smallest sample.
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace e2e
