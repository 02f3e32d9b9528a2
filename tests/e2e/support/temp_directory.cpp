/*
 * Fills a scratch directory before a run and records its state for comparison. The Add methods
 * write the entries with chosen times and the DOS attribute; Snapshot reads them back into a map
 * by name, so snapshots from before and after a run can be compared with ==. Failed writes and a
 * failed lstat throw, while ReadFile and DosAttribute answer nullopt.
 */
#include "e2e/support/temp_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

constexpr const char* kDosAttribute = "user.DOSATTRIB";

// Reads errno, so it must directly follow the failed call. It does not return, and callers rely on
// that.
void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void SetTime(const std::filesystem::path& path, std::time_t when) {
  // Access and modification time are both set, to a whole second; for a symbolic link, its own
  // times change, not the target's.
  timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Fail("utimensat " + path.string());
}

}  // namespace

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void PrintTo(const EntryState& state, std::ostream* out) {
  // Indexed by EntryState::Kind, so the order must follow the enum.
  static const char* kinds[] = {"file", "directory", "other"};
  *out << kinds[state.kind] << " mtime_ns=" << state.mtime_ns << " perms=" << std::oct
       << static_cast<unsigned>(state.perms) << std::dec;
  if (state.kind == EntryState::kFile) *out << " bytes(" << state.bytes.size() << ")=\"" << state.bytes << "\"";
  // c_str() ends the output at the first NUL; the comparison of states still counts the NUL and
  // what follows.
  if (state.dos_attribute) *out << " DOSATTRIB=\"" << state.dos_attribute->c_str() << "\"";
}

void TempDirectory::AddFile(const std::string& name, std::string_view bytes, std::optional<std::time_t> mtime) {
  auto file = path() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the data, so the check also catches a late write error, and no later
  // write can move the time set below.
  out.close();
  if (!out) Fail("write " + file.string());
  if (mtime) SetTime(file, *mtime);
}

void TempDirectory::AddDirectory(const std::string& name, std::optional<std::time_t> mtime) {
  auto dir = path() / name;
  std::filesystem::create_directories(dir);
  // Adding an entry to the directory later changes this time again; a second call with the same
  // name restores it, as an existing directory is accepted.
  if (mtime) SetTime(dir, *mtime);
}

void TempDirectory::AddDescriptions(std::string_view bytes, std::optional<std::string> dos_attribute) {
  AddFile("descript.ion", bytes);
  if (dos_attribute) SetDosAttribute("descript.ion", *dos_attribute);
}

void TempDirectory::SetDosAttribute(const std::string& name, const std::string& value) {
  auto file = path() / name;
  // The size is passed explicitly, so a NUL inside the value is stored too. Flags of 0 create the
  // attribute or replace it.
  if (setxattr(file.c_str(), kDosAttribute, value.data(), value.size(), 0) != 0) Fail("setxattr " + file.string());
}

std::optional<std::string> TempDirectory::ReadFile(const std::string& name) const {
  std::ifstream in(path() / name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> TempDirectory::DosAttribute(const std::string& name) const {
  auto file = path() / name;
  char buffer[512];
  ssize_t n = lgetxattr(file.c_str(), kDosAttribute, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

DirectorySnapshot TempDirectory::Snapshot() const {
  DirectorySnapshot snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(path())) {
    std::string name = entry.path().filename().string();
    struct stat st {};
    // lstat does not follow links, so a symbolic link is recorded as kOther.
    if (lstat(entry.path().c_str(), &st) != 0) Fail("lstat " + entry.path().string());
    EntryState state;
    state.kind = S_ISREG(st.st_mode)   ? EntryState::kFile
                 : S_ISDIR(st.st_mode) ? EntryState::kDirectory
                                       : EntryState::kOther;
    if (state.kind == EntryState::kFile) state.bytes = ReadFile(name).value_or("");
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits.
    state.perms = static_cast<std::filesystem::perms>(st.st_mode & 07777);
    state.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    state.dos_attribute = DosAttribute(name);
    snapshot.emplace(name, std::move(state));
  }
  return snapshot;
}

}  // namespace e2e
