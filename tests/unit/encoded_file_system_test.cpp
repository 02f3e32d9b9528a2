#include "text/encoded_file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "host/posix/posix_file_system.h"
#include "host/posix/posix_text_files.h"
#include "support/found_names.h"
#include "support/io_done.h"
#include "support/temp_directory.h"
#include "text/encoded_text_files.h"

namespace {

using quill_test::Done;
using quill_test::FoundNames;
using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

std::shared_ptr<const pc::CodePage> Page(int number) {
  return std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(number));
}
pc::TextCoding Coding(int number) { return pc::TextCoding{pc::CodePage::Standard(number)}; }

TEST(EncodedFileSystem, NamesComeInTheDisplayPageAndFindTheirWayBack) {
  TempDirectory dir;
  WriteBytes("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "x");  // файл.txt
  WriteBytes("\xE6\xB1\x89.txt", "x");                      // 汉.txt: no display page shows it
  WriteBytes("\xCE\xBB.txt", "x");                          // λ.txt
  WriteBytes("plain", "x");
  posix::PosixFileSystem disk;
  pc::TextEncoding encoding(Page(866), Coding(866));
  posix::EncodedFileSystem files(disk, encoding);
  EXPECT_EQ(FoundNames(files), (std::set<std::string>{".", "..", "\xE4\xA0\xA9\xAB.txt", "?.txt", "?~1.txt", "plain"}));
  // Two names that would show alike: each has a form of its own, which
  // stands for it.
  EXPECT_EQ((std::set<std::string>{files.OnDisk("?.txt"), files.OnDisk("?~1.txt")}),
            (std::set<std::string>{"\xE6\xB1\x89.txt", "\xCE\xBB.txt"}));
  uint16_t attributes = 0;
  for (const char* name : {"\xE4\xA0\xA9\xAB.txt", "?.txt", "?~1.txt", "plain"})
    EXPECT_TRUE(files.GetAttributes(name, attributes).ok()) << name;
  EXPECT_TRUE(files.Delete("\xE4\xA0\xA9\xAB.txt").ok());
  EXPECT_FALSE(std::filesystem::exists("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"));
  // A name never listed is mapped by its characters.
  WriteBytes("\xD0\xB4.txt", "x");  // д.txt
  EXPECT_TRUE(files.GetAttributes("\xA4.txt", attributes).ok());
}

// Names that would show alike (the same characters in the display page, or
// but for the case of a..z) all take aliases, as DOS gives long names short
// ones: ~1, ~2, ... in the order of their bytes, within 12 columns; each
// alias stands for its own name, and a name seen later takes the next one.
TEST(EncodedFileSystem, NamesThatShowAlikeTakeAliasesOfTheirOwn) {
  struct Case {
    const char* what;
    int display;
    std::vector<std::pair<std::string, std::string>> forms;  // name on disk, display form
    std::pair<std::string, std::string> later;
  } cases[] = {
      {"Chinese in 437",
       437,
       {{"\xE5\xA0\xB1\xE5\x91\x8A.doc", "??~3.doc"},  // 報告
        {"\xE4\xBC\x9A\xE8\xAD\xB0.doc", "??~2.doc"},  // 会議
        {"\xE4\xBA\x88\xE5\xAE\x9A.doc", "??~1.doc"},  // 予定
        {"\xE4\xB8\xAD.doc", "?.doc"}},                // 中: a form of its own
       {"\xE6\x96\x87.doc", "?~1.doc"}},
      {"case only", 437, {{"a.txt", "a~2.txt"}, {"A.txt", "A~1.txt"}, {"b.txt", "b.txt"}}, {"B.TXT", "B~1.TXT"}},
      {"long, cut to 12 columns",
       437,
       {{std::string(3, 'x') + "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD.markdown", "xxx???~1.mar"},
        {std::string(3, 'x') + "\xE6\x96\x87\xE4\xB8\xAD\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD.markdown",
         "xxx???~2.mar"}},
       {"xxx?????.markdown", "xxx?????.markdown"}},
      {"the same name twice: one name", 437, {{"c.txt", "c.txt"}, {"c.txt", "c.txt"}}, {"C.txt", "C~1.txt"}},
      {"an alias taken by a name of its own",
       866,
       {{"x\xE4\xB8\xAD", "x?~2"}, {"x\xE6\x96\x87", "x?~3"}, {"x?~1", "x?~1"}},
       {"x\xE5\xA0\xB1", "x?"}},
      {"names like aliases that take aliases themselves",
       437,
       {{"x", "x~2"}, {"X", "X~1"}, {"x~1", "x~1~2"}, {"X~1", "X~1~1"}},
       {"X~2", "X~2~1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    posix::PosixFileSystem disk;
    pc::TextEncoding encoding(Page(c.display), pc::TextCoding{});
    posix::EncodedFileSystem files(disk, encoding);
    std::vector<std::string> names;
    for (const auto& [name, form] : c.forms) names.push_back(name);
    files.ShowAll(names);
    for (const auto& [name, form] : c.forms) {
      EXPECT_EQ(files.Shown(name), form);
      EXPECT_EQ(files.OnDisk(form), name);
    }
    // Seen later: the next form that no name shows as.
    EXPECT_EQ(files.Shown(c.later.first), c.later.second);
    EXPECT_EQ(files.OnDisk(c.later.second), c.later.first);
  }
}

// The reading at start, as the run's encoding and the scan share it: the
// scan lists each name in the form the start gave it, and a name made since
// takes a form of its own beside them.
TEST(EncodedFileSystem, TheScanShowsTheNamesAsTheReadingAtStartGaveThem) {
  TempDirectory dir;
  for (const char* name : {"a.txt", "A.TXT", "\xCE\xBB.txt", "plain", "?~1.txt"}) WriteBytes(name, "x");
  posix::PosixFileSystem disk;
  pc::TextEncoding encoding(Page(437), pc::TextCoding{});
  posix::EncodedFileSystem files(disk, encoding, &disk.names());
  files.ShowAll(disk.names().Last());
  WriteBytes("\xCE\xBC.txt", "x");  // made after the reading: the first search does not list it
  const std::set<std::string> forms = {".", "..", "A~1.TXT", "a~2.txt", "?.txt", "plain", "?~1.txt"};
  EXPECT_EQ(FoundNames(files), forms);
  EXPECT_EQ(files.Shown("\xCE\xBC.txt"), "?~2.txt");  // the next search's new name
  const std::set<std::string> again = {".", "..", "A~1.TXT", "a~2.txt", "?.txt", "plain", "?~1.txt", "?~2.txt"};
  EXPECT_EQ(FoundNames(files), again);
  for (const auto& [form, name] : std::vector<std::pair<std::string, std::string>>{
           {"A~1.TXT", "A.TXT"}, {"a~2.txt", "a.txt"}, {"?.txt", "\xCE\xBB.txt"}, {"plain", "plain"},
           {"?~1.txt", "?~1.txt"}, {"?~2.txt", "\xCE\xBC.txt"}})
    EXPECT_EQ(files.OnDisk(form), name) << form;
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
      {"1251 cannot hold it: the line in UTF-8", Coding(1251), "\"\xE6\xB1\x89 x.txt\" new\r\n"},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes("\xE6\xB1\x89 x.txt", "x");
    posix::PosixFileSystem disk;
    posix::PosixTextFiles disk_text;
    pc::TextEncoding encoding(Page(866), c.file);
    posix::EncodedFileSystem files(disk, encoding);
    ASSERT_EQ(FoundNames(files).count("? x.txt"), 1u);
    posix::EncodedTextFiles text(disk_text, encoding, c.file, c.file);
    text.set_names_on_disk([&files](std::string_view name) { return files.OnDisk(name); });
    std::string reason;
    ASSERT_TRUE(Done(text.OpenWrite("descript.ion"), reason)) << reason;
    ASSERT_TRUE(Done(text.WriteLine("\"? x.txt\" new", "\r\n", pc::kNewLine), reason));
    ASSERT_TRUE(Done(text.CloseAll(), reason)) << reason;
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
    EXPECT_EQ(FoundNames(files).count(c.shown), 1u);
    uint16_t attributes = 0;
    EXPECT_TRUE(files.GetAttributes(c.shown, attributes).ok());
    posix::EncodedTextFiles text(disk_text, encoding, Coding(c.file), Coding(c.file));
    text.set_names_on_disk([&files](std::string_view name) { return files.OnDisk(name); });
    std::string reason;
    ASSERT_TRUE(Done(text.OpenWrite("descript.ion"), reason)) << reason;
    ASSERT_TRUE(Done(text.WriteLine(c.shown + " new", "\r\n", pc::kNewLine), reason)) << reason;
    ASSERT_TRUE(Done(text.CloseAll(), reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), c.disk + " new\r\n");
  }
}

}  // namespace
