#include "host/commands/directory_session.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_directory.h"

namespace {

using quill_test::TempDirectory;
using quill_test::WriteBytes;

// Bytes this process has read through read() and its kin so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// How often a file is opened while it is watched (its closes are watched
// too: the same event twice in a row would be counted once).
class OpenCount {
 public:
  explicit OpenCount(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCount() {
    if (fd_ >= 0) close(fd_);
  }
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opens_ += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

std::string Utf16Le(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// From the start of a run to its list, descript.ion is opened and read
// once: the run's encoding is judged from the same reading whose lines the
// program then gets, in every encoding and shape.
TEST(DirectorySession, TheDescriptionFileIsOpenedAndReadOnceBeforeTheList) {
  const std::string filler = "file_0.dat Description number 0 of the collection\r\n";
  std::string many;
  while (many.size() < (2u << 20)) many += filler;
  const std::string long_line = "b.txt " + std::string(3u << 20, 'x') + "\r\n";
  struct Case {
    const char* what;
    std::string file;
    const char* description;  // of a.txt, in UTF-8
  } cases[] = {
      {"a code page file", many + "a.txt caf\x82\r\n", "caf\xC3\xA9"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + many + "a.txt caf\xC3\xA9\r\n", "caf\xC3\xA9"},
      {"UTF-16", Utf16Le(u"a.txt caf\u00E9\r\nb.txt b\r\n"), "caf\xC3\xA9"},
      {"bytes after a ^Z", "a.txt plain\r\n\x1A" + many, "plain"},
      {"a line longer than a block", long_line + many + "a.txt caf\xC3\xA9\r\n", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes("a.txt", "a");
    WriteBytes("b.txt", "b");
    WriteBytes("file_0.dat", "f");
    WriteBytes("descript.ion", c.file);
    OpenCount count("descript.ion");
    const uint64_t before = BytesRead();
    commands::DirectorySession session(".", pc::MachineConfig{});
    const uint64_t read = BytesRead() - before;
    ASSERT_TRUE(session.ok()) << session.why();
    EXPECT_EQ(session.Get("a.txt").description, c.description);
    EXPECT_EQ(count.Opens(), 1);
    // The file once, and the little else a run reads (the memory free).
    EXPECT_LT(read, c.file.size() + 64 * 1024) << read << " bytes read of a file of " << c.file.size();
  }
}

}  // namespace
