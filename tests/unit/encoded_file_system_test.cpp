#include "host/posix/encoded_file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "host/posix/encoded_text_files.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_text_files.h"
#include "support/temp_directory.h"

namespace {

using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

std::shared_ptr<const pc::CodePage> Page(int number) {
  return std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(number));
}
pc::TextCoding Coding(int number) { return pc::TextCoding{pc::CodePage::Standard(number)}; }

std::set<std::string> Found(pc::FileSystem& files) {
  std::set<std::string> names;
  pc::FindData data;
  for (pc::DosResult r = files.FindFirst("*.*", 0x10, data); r.ok(); r = files.FindNext(data.state, data)) {
    pc::FindDetails details;
    EXPECT_TRUE(files.FindDetailsOf(data.state, details));
    names.insert(details.name);
  }
  return names;
}

TEST(EncodedFileSystem, NamesComeInTheDisplayPageAndFindTheirWayBack) {
  TempDirectory dir;
  WriteBytes("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "x");  // файл.txt
  WriteBytes("\xE6\xB1\x89.txt", "x");                      // 汉.txt: no display page shows it
  WriteBytes("\xCE\xBB.txt", "x");                          // λ.txt
  WriteBytes("plain", "x");
  posix::PosixFileSystem disk;
  pc::TextEncoding encoding(Page(866), Coding(866));
  posix::EncodedFileSystem files(disk, encoding);
  EXPECT_EQ(Found(files), (std::set<std::string>{".", "..", "\xE4\xA0\xA9\xAB.txt", "?.txt", "plain"}));
  // Two names of one display form: the first found is the one it stands for.
  const std::string first = files.OnDisk("?.txt");
  EXPECT_TRUE(first == "\xE6\xB1\x89.txt" || first == "\xCE\xBB.txt") << first;
  uint16_t attributes = 0;
  for (const char* name : {"\xE4\xA0\xA9\xAB.txt", "?.txt", "plain"})
    EXPECT_TRUE(files.GetAttributes(name, attributes).ok()) << name;
  EXPECT_TRUE(files.Delete("\xE4\xA0\xA9\xAB.txt").ok());
  EXPECT_FALSE(std::filesystem::exists("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"));
  // A name never listed is mapped by its characters.
  WriteBytes("\xD0\xB4.txt", "x");  // д.txt
  EXPECT_TRUE(files.GetAttributes("\xA4.txt", attributes).ok());
}

TEST(EncodedFileSystem, TheDirectoryIsShownInTheDisplayPage) {
  TempDirectory dir;
  std::filesystem::create_directory("m\xC3\xBCsik");
  std::filesystem::current_path("m\xC3\xBCsik");
  posix::PosixFileSystem disk;
  pc::TextEncoding encoding(Page(437), Coding(437));
  posix::EncodedFileSystem files(disk, encoding);
  std::string path;
  ASSERT_TRUE(files.CurrentDirectory(0, path).ok());
  EXPECT_TRUE(path.ends_with("\\m\x81sik")) << path;
}

// A new line for a name that the display page cannot show: the name goes
// into the file as it is on disk, where the file's encoding holds it.
TEST(EncodedFileSystem, ANewLineTakesTheNameFromTheDisk) {
  struct Case {
    const char* name;
    pc::TextCoding file;
    std::string bytes;
  } cases[] = {
      {"UTF-8", pc::TextCoding{}, "\"\xE6\xB1\x89 x.txt\" new\r\n"},
      {"1251 cannot hold it", Coding(1251), "\"? x.txt\" new\r\n"},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes("\xE6\xB1\x89 x.txt", "x");
    posix::PosixFileSystem disk;
    posix::PosixTextFiles disk_text;
    pc::TextEncoding encoding(Page(866), c.file);
    posix::EncodedFileSystem files(disk, encoding);
    ASSERT_EQ(Found(files).count("? x.txt"), 1u);
    posix::EncodedTextFiles text(disk_text, encoding, c.file, c.file);
    text.set_names_on_disk([&files](std::string_view name) { return files.OnDisk(name); });
    std::string reason;
    ASSERT_TRUE(text.OpenWrite("descript.ion", &reason)) << reason;
    ASSERT_TRUE(text.WriteLine("\"? x.txt\" new", &reason));
    ASSERT_TRUE(text.CloseAll(&reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), c.bytes) << c.name;
  }
}

// A name on disk that is no UTF-8 (files copied from a DOS disk) shows in
// the page of descript.ion, reaches its file again, and a new line gets it
// as the bytes it is.
TEST(EncodedFileSystem, NamesThatAreNoUtf8ShowInTheFilesPage) {
  struct Case {
    const char* what;
    int display, file;
    std::string disk, shown;
  } cases[] = {
      {"437", 437, 437, "\xE9t\xE9", "\xE9t\xE9"},
      {"1251 shown in 866", 866, 1251, "\xCF\xF0\xE8.txt", "\x8F\xE0\xA8.txt"},
      {"a character the display page lacks", 866, 1251, "\xAB\xCF.txt", "?\x8F.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes(c.disk, "x");
    posix::PosixFileSystem disk;
    posix::PosixTextFiles disk_text;
    pc::TextEncoding encoding(Page(c.display), Coding(c.file));
    posix::EncodedFileSystem files(disk, encoding);
    EXPECT_EQ(Found(files).count(c.shown), 1u);
    uint16_t attributes = 0;
    EXPECT_TRUE(files.GetAttributes(c.shown, attributes).ok());
    posix::EncodedTextFiles text(disk_text, encoding, Coding(c.file), Coding(c.file));
    text.set_names_on_disk([&files](std::string_view name) { return files.OnDisk(name); });
    std::string reason;
    ASSERT_TRUE(text.OpenWrite("descript.ion", &reason)) << reason;
    ASSERT_TRUE(text.WriteLine(c.shown + " new", &reason)) << reason;
    ASSERT_TRUE(text.CloseAll(&reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), c.disk + " new\r\n");
  }
}

}  // namespace
