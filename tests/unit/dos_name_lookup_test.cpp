/*
 * Checks that a name asked for in one case reaches the directory entry stored in another, first
 * through ResolveDosName alone and then through PosixFileSystem and PosixTextFiles working on the
 * same file. The names are relative, so both tests depend on a live TempDirectory being the
 * current directory. The second test is one sequence: each step builds on the file, attribute or
 * empty directory that the step before it left.
 */
#include "host/posix/dos_name_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "host/posix/posix_file_system.h"
#include "host/posix/posix_text_files.h"
#include "host/posix/samba_dos_attribute.h"
#include "support/io_done.h"
#include "support/temp_directory.h"

namespace {

using quill_test::Done;
using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

// Reads the current directory as bare names in a set, so one comparison shows both a missing file
// and an unwanted second one.
std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

TEST(ResolveDosName, ExactNameWinsElseTheEntryThereWithoutCase) {
  struct Case {
    std::vector<std::string> present;
    const char* asked;
    const char* found;
  } cases[] = {
      {{"Descript.ion"}, "descript.ion", "Descript.ion"},
      {{"DESCRIPT.ION"}, "descript.ion", "DESCRIPT.ION"},
      {{"descript.ion", "Descript.ion"}, "descript.ion", "descript.ion"},
      {{"descript.ion", "Descript.ion"}, "Descript.ion", "Descript.ion"},
      {{"Descript.ion", "DESCRIPT.ION"}, "descript.ion", "DESCRIPT.ION"},  // the first in byte order
      {{}, "descript.ion", "descript.ion"},                                // a new file takes the name given
      {{"descript.io"}, "descript.ion", "descript.ion"},
      {{"sub/Descript.ion"}, "sub/descript.ion", "sub/Descript.ion"},
      {{"caf\xC3\xA9.TXT"}, "caf\xC3\xA9.txt", "caf\xC3\xA9.TXT"},
      {{"caf\xC3\x89.txt"}, "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // only a..z have case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each case needs its own directory, or an entry left by the case before could be the one
    // found.
    TempDirectory dir;
    for (const std::string& name : c.present) {
      // A file can't be written into a directory that isn't there: for "sub/Descript.ion" the part
      // before the slash, "sub", is made first.
      if (name.find('/') != std::string::npos) std::filesystem::create_directory(name.substr(0, name.find('/')));
      WriteBytes(name, "x");
    }
    EXPECT_EQ(posix::ResolveDosName(c.asked), c.found);
  }
}

TEST(ResolveDosName, FileServicesReachTheFileUnderItsOwnName) {
  TempDirectory dir;
  WriteBytes("Descript.ion", "README.TXT far2l wrote this\r\n");
  posix::PosixFileSystem fs;
  uint16_t attributes = 0;
  ASSERT_TRUE(fs.GetAttributes("descript.ion", attributes).ok());
  // A third spelling is used here; the DOS hidden bit, 2, must still land on Descript.ion, where
  // the next line reads it directly.
  ASSERT_TRUE(fs.SetAttributes("DESCRIPT.ION", 2).ok());
  EXPECT_EQ(posix::ReadDosAttribute("Descript.ion").value_or(0) & 2, 2);
  uint16_t handle = 0;
  ASSERT_TRUE(fs.Open("descript.ion", 0, handle).ok());
  EXPECT_TRUE(fs.Close(handle).ok());

  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
  EXPECT_EQ(files.ReadLine(), "README.TXT far2l wrote this");
  ASSERT_TRUE(Done(files.CloseAll(), reason));

  ASSERT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
  ASSERT_TRUE(Done(files.WriteLine("README.TXT saved in place", "\r\n", pc::kNewLine), reason));
  ASSERT_TRUE(Done(files.CloseAll(), reason)) << reason;
  EXPECT_EQ(Entries(), std::set<std::string>{"Descript.ion"}) << "never a second file";
  EXPECT_EQ(ReadBytes("Descript.ion"), "README.TXT saved in place\r\n");

  // With the old entry gone there is no spelling left to keep, so the file written next takes the
  // lower-case name as given.
  ASSERT_TRUE(fs.Delete("descript.ion").ok());
  EXPECT_TRUE(Entries().empty());
  ASSERT_TRUE(Done(files.OpenWrite("descript.ion"), reason));
  ASSERT_TRUE(Done(files.WriteLine("A new one", "\r\n", pc::kNewLine), reason));
  ASSERT_TRUE(Done(files.CloseAll(), reason));
  EXPECT_EQ(Entries(), std::set<std::string>{"descript.ion"});
}

}  // namespace
