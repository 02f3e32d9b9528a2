/*
 * Runs the program against real files in a temporary directory and lets a test prepare and inspect
 * them. The constructor builds services, then the machine that points to them, then the program on
 * that machine; the destructor takes them down from the program back. The file helpers put the
 * directory before each name, while ScanWithMaxSlot drives the program's own state.
 */
#include "support/program_fixture.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/posix/samba_dos_attribute.h"

namespace quill_test {

// Equal lines are each kept. A final CR LF adds no empty line: "a\r\nb\r\n" gives a and b, as does
// "a\r\nb".
std::multiset<std::string> LinesOf(const std::string& bytes) {
  std::multiset<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.insert(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

ProgramFixture::ProgramFixture(ProgramOptions options) : directory_(working_directory_.path().string()) {
  services = std::make_unique<FixedMemoryServices>(options.arguments, options.free_memory);
  pc::MachineConfig config = DefaultTestConfig();
  config.four_dos = options.four_dos;
  config.reads_hidden_files = options.reads_hidden_files;
  test = std::make_unique<TestMachine>(config, &files, &text_files, services.get());
  program = std::make_unique<app::Program>(test->machine());
}

ProgramFixture::~ProgramFixture() {
  // The program first; the directory goes after it, the current one back.
  program.reset();
  // Members declared last are destroyed first, so without these resets the temporary directory
  // would go while the program and machine still existed.
  test.reset();
}

void ProgramFixture::WriteFile(const std::string& name, std::string_view contents) {
  std::ofstream out(directory_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ProgramFixture::ReadFile(const std::string& name) const {
  std::ifstream in(directory_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ProgramFixture::Exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat((directory_ + "/" + name).c_str(), &st) == 0;
}

void ProgramFixture::MakeDirectory(const std::string& name) {
  std::filesystem::create_directory(directory_ + "/" + name);
}

void ProgramFixture::SetTime(const std::string& name, int year, int month, int day, int hour, int minute) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  // Lets mktime decide on daylight saving, so the given hour is local time as the clock showed it.
  when.tm_isdst = -1;
  struct utimbuf times;
  times.actime = times.modtime = std::mktime(&when);
  if (utime((directory_ + "/" + name).c_str(), &times) != 0) throw std::runtime_error("utime failed");
}

uint16_t ProgramFixture::DosAttributes(const std::string& name) const {
  return posix::ReadDosAttribute(directory_ + "/" + name).value_or(0);
}

std::vector<std::pair<std::string, std::string>> ProgramFixture::Contents() const {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows links, hence the second test; links and directories are listed with
    // empty contents.
    contents.emplace_back(name, entry.is_regular_file() && !entry.is_symlink() ? ReadFile(name) : "");
  }
  // Directory iteration has no fixed order; sorting makes two listings comparable.
  std::sort(contents.begin(), contents.end());
  return contents;
}

void ProgramFixture::ScanWithMaxSlot(int max_slot) {
  app::ProgramState& s = program->state();
  s.MaxSlot = max_slot;
  // Slots count from 0, so a max_slot of 9 needs 10 entries, allocated before the scan.
  s.Entries.Allocate(max_slot + 1);
  program->ScanDirectory();
  s.LastEntry = s.EntryCount - 1;
}

}  // namespace quill_test
