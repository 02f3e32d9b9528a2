/*
 * Checks the app's text helpers with tables of input and expected output, then plays whole program
 * runs against a simulated machine and real files in the fixture's directory. A run test prepares
 * the files, queues keys and Step callbacks on the host, and only then calls Run(), which works
 * through that queue in order. What stands on the screen in mid-run has to be copied out by a
 * Step, because leaving the program replaces the list with a farewell. After Run() the tests look
 * at the exit code, the screen, state() and descript.ion.
 */
#include "app/program_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "host/posix/samba_dos_attribute.h"
#include "support/program_fixture.h"

namespace {

using quill_test::LinesOf;
using quill_test::ProgramFixture;
using quill_test::ProgramOptions;

// kEsc is a character and goes through Char(); the other three are extended key codes and go
// through Extended(). Sent with Char(), 45 would be a typed '-' and 80 a typed 'P'.
constexpr uint8_t kEsc = 27, kAltX = 45, kAltR = 19, kDown = 80;

// The version is major plus minor hundredths, printed without trailing zeros: 5 and 5 give "5.05",
// 3 and 10 give "3.1". A minor above 99 carries over, so 255 and 255 give 255 + 2.55 = "257.55".
TEST(VersionText, Table) {
  struct Case {
    int major, minor;
    const char* text;
  } cases[] = {{5, 51, "5.51"}, {6, 0, "6"},     {5, 5, "5.05"}, {8, 0, "8"},
               {4, 2, "4.02"},  {7, 99, "7.99"}, {3, 10, "3.1"}, {255, 255, "257.55"}};
  for (const Case& c : cases) EXPECT_EQ(app::VersionText(c.major, c.minor), c.text) << c.major << "." << c.minor;
}

// Without MEM in the command line the highest slot is 600. With it, even inside a longer word, the
// result is the free memory in whole kilobytes plus 40, at most 32767: 200 KB gives 240, and 1023
// bytes more change nothing. 32726 KB gives 32766, the last value below the cap, and 0xFFFFFFFF
// must not overflow on the way to it.
TEST(MaxSlotFor, Table) {
  struct Case {
    const char* command_line;
    uint32_t free_memory;
    int max_slot;
  } cases[] = {
      {"", 200 * 1024, 600},
      {"MEMO", 200 * 1024, 240},
      {"/MEMORY", 200 * 1024 + 1023, 240},
      {"X MEM", 0, 40},
      {"ME M", 200 * 1024, 600},
      {"MEM", 40u << 20, 32767},
      {"MEM", 0xFFFFFFFFu, 32767},
      {"MEM", (32727u << 10), 32767},
      {"MEM", (32726u << 10), 32766},
  };
  for (const Case& c : cases) EXPECT_EQ(app::MaxSlotFor(c.command_line, c.free_memory), c.max_slot) << c.command_line;
}

// The note is empty when nothing was left out. MEM is suggested only if mem_slots is greater than
// the number already listed, so 241 and 601 against 601 listed bring no suggestion, and neither
// does 0.
TEST(TableLimitNote, Table) {
  struct Case {
    int64_t found;
    int listed, mem_slots;
    const char* note;
  } cases[] = {
      {601, 601, 32768, ""},  // every entry listed
      {5000, 601, 32768, "601 of 5000 entries listed: start Quill with MEM for up to 32768"},
      {700, 601, 241, "601 of 700 entries listed"},  // MEM would give a smaller table
      {700, 601, 601, "601 of 700 entries listed"},
      {100000, 32768, 0, "32768 of 100000 entries listed"},  // MEM given already
  };
  for (const Case& c : cases) EXPECT_EQ(app::TableLimitNote(c.found, c.listed, c.mem_slots), c.note) << c.found;
}

TEST(DirectoryText, RootAndLongPaths) {
  EXPECT_EQ(app::DirectoryText("C", "\\"), "C:\\");
  // The path is 64 characters long, one more than fits: the drive and colon take 2 of the 65
  // characters allowed, which leaves 63 for the path.
  const std::string path = "\\" + std::string(63, 'p');
  // Not "Z:" + path.substr(0, 63): GCC 12 warns falsely of it (-Wrestrict).
  EXPECT_EQ(app::DirectoryText("Z", path), std::string("Z:").append(path, 0, 63));
  // A byte above ASCII passes through unchanged.
  EXPECT_EQ(app::DirectoryText("Z", "\\m\x81sik"), "Z:\\m\x81sik");
}

// The limit is 77 characters. The long prefix has 24 and the key prompt 13, so a reason of up to
// 40 fits; at 41 the prefix shrinks to 11 characters, which leaves room for 53. A longer reason is
// cut to 53, and the prompt stays whole.
TEST(SaveFailureMessage, FitsTheScreenAndSaysItWaitsForAKey) {
  const std::string key = ". Press a key";
  const std::pair<std::string, std::string> cases[] = {
      {"the disk is full", "Descriptions NOT saved: the disk is full" + key},
      {std::string(40, 'r'), "Descriptions NOT saved: " + std::string(40, 'r') + key},
      {std::string(41, 'r'), "NOT saved: " + std::string(41, 'r') + key},
      {std::string(53, 'r'), "NOT saved: " + std::string(53, 'r') + key},
      {std::string(200, 'r'), "NOT saved: " + std::string(53, 'r') + key},
  };
  for (const auto& [reason, message] : cases) {
    EXPECT_EQ(app::SaveFailureMessage(reason), message) << reason.size();
    EXPECT_LE(message.size(), 77u);
  }
  // A file that changed all the same is not said to be unsaved.
  const std::string half = "descript.ion half written: put back at the next save";
  // With true as the second argument the reason stands without a "NOT saved" prefix; the key
  // prompt still follows.
  EXPECT_EQ(app::SaveFailureMessage(half, true), half + key);
}

// The directory's names, bytes and DOS attributes.
std::map<std::string, std::pair<std::string, uint16_t>> Snapshot(const ProgramFixture& f) {
  // Keyed by name, so two snapshots compare equal only if no file was added, removed, rewritten or
  // given other attributes in between.
  std::map<std::string, std::pair<std::string, uint16_t>> all;
  for (auto& [name, bytes] : f.Contents()) all[name] = {bytes, f.DosAttributes(name)};
  return all;
}

// Attribute 2 is the DOS hidden bit. The file is written first because the attribute is set on an
// existing file; tests later expect the same 2 after a save.
void HiddenDescriptionFile(ProgramFixture& f, std::string_view contents) {
  f.WriteFile("descript.ion", contents);
  posix::WriteDosAttribute(f.directory() + "/descript.ion", 2);
}

// Rows and columns count from 1, so column 80 is the last one. The colour is checked in the left
// column only.
bool IsFrameRow(const quill_test::TestMachine& t, int row, uint8_t left, uint8_t right) {
  return t.CharAt(row, 1) == left && t.CharAt(row, 80) == right && t.AttrAt(row, 1) == 0x1B;
}

TEST(Run, WithoutFourDosRefusesAndTouchesNothing) {
  ProgramOptions options;
  // The fixture's default options include a 4DOS version, so it has to be taken away for this
  // case.
  options.four_dos.reset();
  ProgramFixture f(options);
  f.WriteFile("README.TXT", "x");
  HiddenDescriptionFile(f, "README.TXT r\r\n");
  const auto before = Snapshot(f);
  EXPECT_EQ(f.program->Run(), 1);
  const quill_test::TestMachine& t = *f.test;
  EXPECT_TRUE(IsFrameRow(t, 1, 201, 187));
  EXPECT_TRUE(IsFrameRow(t, 4, 200, 188));
  EXPECT_NE(t.RowText(2).find("QUILL v1.00 "), std::string::npos);
  EXPECT_EQ(t.RowText(6, 1, 34), "You need 4DOS to use this program!");
  // Rows 23 and 24 would hold the directory and the key help if the program had got as far as the
  // list.
  for (int row : {5, 7, 12, 22, 23, 24, 25}) EXPECT_EQ(t.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(Snapshot(f), before);
}

TEST(Run, FrameLinesForFourDosVersions) {
  struct Case {
    uint8_t major, minor;
    const char* version;
  } cases[] = {{5, 51, "5.51"}, {6, 0, "6"}};
  for (const Case& c : cases) {
    ProgramOptions options;
    options.four_dos = pc::FourDosVersion{c.major, c.minor};
    ProgramFixture f(options);
    f.WriteFile("README.TXT", "x");
    std::string row23, row24;
    // Both rows are blank again once the program has ended, so they are read while it waits for
    // the next key.
    f.test->host.Step([&](pc::Machine&) {
      row23 = f.test->RowText(23);
      row24 = f.test->RowText(24);
    });
    f.test->host.Extended(kAltX);
    EXPECT_EQ(f.program->Run(), 0);
    std::string path = f.directory();
    std::replace(path.begin(), path.end(), '/', '\\');
    // Two border bytes, two blanks and 76 characters make the 80 columns. The resize also cuts:
    // "Directory: " is 11 characters, so a long temporary path ends after 65, just where the
    // program cuts it.
    auto framed = [](std::string text) {
      text.resize(76, ' ');
      return "\xBA " + text + " \xBA";
    };
    EXPECT_EQ(row23, framed("Directory: Z:" + path));
    EXPECT_EQ(row24, framed(std::string("4DOS v") + c.version +
                            " - \x18\x19 move - [Esc] Save & Exit - [Alt-X] Exit - [F1] Help!"));
  }
}

TEST(Run, LongDirectoryIsCutTo65Characters) {
  ProgramFixture f;
  std::string deep = f.directory() + "/" + std::string(40, 'd') + "/" + std::string(40, 'e');
  std::filesystem::create_directories(deep);
  // The program lists the current directory, so the test moves into the deep one before Run().
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // One file is needed here, as an empty directory would make the program refuse before it draws
  // row 23.
  f.WriteFile(std::string(40, 'd') + "/" + std::string(40, 'e') + "/file", "x");
  std::string row23;
  // Columns 3 to 78 are the 76 between the borders: 11 for the label and 65 for the path.
  f.test->host.Step([&](pc::Machine&) { row23 = f.test->RowText(23, 3, 78); });
  f.test->host.Extended(kAltX);
  EXPECT_EQ(f.program->Run(), 0);
  std::string path = deep;
  std::replace(path.begin(), path.end(), '/', '\\');
  EXPECT_EQ(row23.substr(0, 11 + 65), "Directory: " + ("Z:" + path).substr(0, 65));
}

// A table too small for the directory says so on row 12 as the list first
// shows, waiting for a key; an Alt-R's reading does not say it again.
TEST(Run, TableSize) {
  // max_slot is the highest index, counted from 0, so the table holds one entry more: 600 means
  // 601 entries, and 601 files still fit without a note. With 1024 KB free, MEM would give 1024 +
  // 40 = 1064, hence "up to 1065"; with 200 KB it would give only 241, so the note does not offer
  // it. The word also counts in lower case.
  struct Case {
    std::vector<std::string> arguments;
    uint32_t free_memory;
    int files;
    int max_slot;
    int listed;
    const char* note;
  } cases[] = {
      {{}, 200 * 1024, 700, 600, 601, "601 of 700 entries listed"},
      {{}, 1024 * 1024, 700, 600, 601, "601 of 700 entries listed: start Quill with MEM for up to 1065"},
      {{}, 200 * 1024, 601, 600, 601, ""},
      {{"mem"}, 200 * 1024, 10, 240, 10, ""},
      {{"/Memory"}, 200 * 1024, 300, 240, 241, "241 of 300 entries listed"},
      {{"other", "words"}, 200 * 1024, 3, 600, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    ProgramOptions options;
    options.arguments = c.arguments;
    options.free_memory = c.free_memory;
    ProgramFixture f(options);
    for (int i = 0; i < c.files; ++i) {
      int fd = open((f.directory() + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    // Neither counted nor listed.
    HiddenDescriptionFile(f, "f1 one\r\n");
    std::string first_row12, reread_row12;
    f.test->host.Step([&](pc::Machine&) { first_row12 = f.test->RowText(12); });
    // Only a note waits for a key. Without one the blank would reach the description field as
    // typed text.
    if (*c.note) f.test->host.Char(' ');
    f.test->host.Extended(kAltR);
    f.test->host.Step([&](pc::Machine&) { reread_row12 = f.test->RowText(12, 1, 40); });
    f.test->host.Extended(kAltX);
    EXPECT_EQ(f.program->Run(), 0);
    const app::ProgramState& s = f.program->state();
    EXPECT_EQ(s.MaxSlot, c.max_slot);
    // The table is sized by max_slot, not by the number of files found.
    EXPECT_EQ(s.Entries.Listing.size(), static_cast<size_t>(c.max_slot) + 1);
    EXPECT_EQ(s.EntryCount, c.listed);
    EXPECT_EQ(s.LastEntry, c.listed - 1);
    if (*c.note) {
      const size_t first = first_row12.find_first_not_of(' ');
      ASSERT_NE(first, std::string::npos);
      // Cuts the blanks off both ends, so the check does not depend on where in the row the note
      // stands.
      EXPECT_EQ(first_row12.substr(first, first_row12.find_last_not_of(' ') + 1 - first), c.note);
    } else {
      // The list starts on row 5, so row 12 shows entry 7. With only three files that slot is
      // unused, and its text must still be forty blanks to match the screen.
      EXPECT_EQ(first_row12.substr(0, 40), s.Entries.Listing[7].substr(0, 40)) << "the list, no note";
    }
    EXPECT_EQ(reread_row12, s.Entries.Listing[7].substr(0, 40)) << "said once";
    // A second note after Alt-R would have swallowed a scripted key; this confirms that the script
    // was played to its end.
    EXPECT_TRUE(f.test->host.ScriptDone());
  }
}

// The directory is not empty: it holds a dot file and descript.ion, but neither is listed, and
// that counts as nothing to list. The description of the dot file must survive the refusal.
TEST(Run, NothingToListRefuses) {
  ProgramFixture f;
  f.WriteFile(".hidden", "x");
  HiddenDescriptionFile(f, ".hidden secret\r\n");
  const auto before = Snapshot(f);
  EXPECT_EQ(f.program->Run(), 1);
  const quill_test::TestMachine& t = *f.test;
  EXPECT_TRUE(IsFrameRow(t, 1, 201, 187));
  EXPECT_EQ(t.RowText(6, 1, 37), "There are no files in this directory!");
  for (int row : {5, 12, 22, 23, 24, 25}) EXPECT_EQ(t.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(Snapshot(f), before);
}

TEST(Run, EscWithoutEditsWritesTheFileBackAndSaysFarewell) {
  ProgramFixture f;
  f.WriteFile("README.TXT", "x");
  f.WriteFile("notes.doc", "x");
  f.WriteFile(".secret", "x");
  // Names match without regard to case, so readme.txt describes README.TXT. The save drops the
  // line for gone.txt, which has no file, and the last line, which has no description; .secret has
  // a file and keeps its line although it is not listed.
  HiddenDescriptionFile(f,
                        "readme.txt Read me first\r\nNOTES.DOC  two blanks   \r\n.secret kept\r\n"
                        "gone.txt dropped\r\nREADME.TXT repeated\r\nnotes.doc\r\n");
  std::vector<std::string> list;
  f.test->host.Step([&](pc::Machine&) {
    for (int row = 5; row <= 7; ++row) list.push_back(f.test->RowText(row));
  });
  f.test->host.Char(kEsc);
  EXPECT_EQ(f.program->Run(), 0);
  const app::ProgramState& s = f.program->state();
  // Stops here on a wrong count, since the code below reads entries 0 and 1.
  ASSERT_EQ(s.EntryCount, 2);
  const std::map<std::string, std::pair<std::string, std::string>> shown = {
      {"README.TXT", {"README.TXT    1         ", "  Read me first"}},
      {"notes.doc", {"NOTES.DOC     1         ", "   two blanks   "}}};
  ASSERT_EQ(list.size(), 3u);
  for (int row = 0; row < 2; ++row) {
    // Looked up by name, because the test does not assume in which order the two files are listed.
    const auto& [columns, description] = shown.at(s.Entries.Name[row]);
    EXPECT_EQ(list[row].substr(0, 24), columns) << "row " << row + 5;
    // These 16 columns depend on when the files were made, so they are compared with the listing
    // and not with fixed text.
    EXPECT_EQ(list[row].substr(24, 16), s.Entries.Listing[row].substr(24)) << "time and date";
    EXPECT_EQ(list[row].substr(40, description.size()), description) << "row " << row + 5;
  }
  EXPECT_EQ(list[2], std::string(80, ' '));
  // The file gets the name as it is spelled on disk, though the screen shows NOTES.DOC. One blank
  // separates name and description, so the second blank belongs to the text and stays, while the
  // trailing blanks go.
  const std::map<std::string, std::string> lines = {{"README.TXT", "README.TXT Read me first\r\n"},
                                                    {"notes.doc", "notes.doc  two blanks\r\n"}};
  // The second README.TXT line is kept, in its place among the kept lines.
  const std::string expected =
      lines.at(s.Entries.Name[0]) + lines.at(s.Entries.Name[1]) + ".secret kept\r\nREADME.TXT repeated\r\n";
  EXPECT_EQ(f.ReadFile("descript.ion"), expected);
  // The save has to leave the rewritten file hidden, as it was before.
  EXPECT_EQ(f.DosAttributes("descript.ion"), 2);
  EXPECT_EQ(f.test->RowText(6, 1, 32), "Thank you for using Quill v1.00!");
  EXPECT_TRUE(IsFrameRow(*f.test, 1, 201, 187)) << "the title window stays";
  for (int row : {5, 7, 12, 22, 23, 24, 25}) EXPECT_EQ(f.test->RowText(row), std::string(80, ' ')) << row;
}

// Lines the user did not edit come back whole after every row was visited:
// NULs inside a description, and the folder's own note (`..`, as Total
// Commander writes it), which names an entry of every directory.
TEST(Run, VisitedLinesWithNulsAndTheFoldersNoteComeBackWhole) {
  static constexpr char kFile[] = "a first\r\nb desc with \0 nul \0\0 inside\r\n.. Folder note\r\n. here\r\n";
  // The explicit length keeps the embedded NULs, where a string built from the pointer alone would
  // end at the first one; minus 1 drops the literal's own terminator.
  const std::string file(kFile, sizeof kFile - 1);
  for (const bool keep_layout : {false, true}) {
    SCOPED_TRACE(keep_layout ? "keeping the layout" : "Quill's layout");
    ProgramFixture f;
    f.test->machine().config().keep_layout = keep_layout;
    f.WriteFile("a", "x");
    f.WriteFile("b", "x");
    HiddenDescriptionFile(f, file);
    f.test->host.Extended(kDown);
    f.test->host.Extended(kDown);
    f.test->host.Char(kEsc);
    EXPECT_EQ(f.program->Run(), 0);
    if (keep_layout) {
      EXPECT_EQ(f.ReadFile("descript.ion"), file);
    } else {
      // In this layout the lines may change places, so they are compared as a multiset; with
      // keep_layout the file must match byte for byte.
      EXPECT_EQ(LinesOf(f.ReadFile("descript.ion")), LinesOf(file));
    }
  }
}

TEST(Run, AltXHidesTheFileUnchanged) {
  ProgramFixture f;
  f.WriteFile("README.TXT", "x");
  HiddenDescriptionFile(f, "README.TXT old\r\n");
  // The edit must not reach the file, since Alt-X leaves without saving; the farewell is the same
  // as after Esc.
  f.test->host.Text("typed");
  f.test->host.Extended(kAltX);
  EXPECT_EQ(f.program->Run(), 0);
  EXPECT_EQ(f.ReadFile("descript.ion"), "README.TXT old\r\n");
  EXPECT_EQ(f.DosAttributes("descript.ion"), 2);
  EXPECT_EQ(f.test->RowText(6, 1, 32), "Thank you for using Quill v1.00!");
}

TEST(Run, AltRDropsTheEditsAndReadsTheFileAgain) {
  ProgramFixture f;
  f.WriteFile("README.TXT", "x");
  f.WriteFile("NOTES.DOC", "x");
  HiddenDescriptionFile(f, "README.TXT one\r\nNOTES.DOC two\r\n");
  quill_test::TestHost& host = f.test->host;
  // The edit goes to the second entry, so the Step can see both that the text is dropped and that
  // the cursor returns to the first row.
  host.Extended(kDown);
  host.Text("typed");
  host.Extended(kAltR);
  int row = 0, entry = -1;
  std::string description;
  host.Step([&](pc::Machine&) {
    const app::ProgramState& s = f.program->state();
    row = s.CurrentRow;
    entry = s.CurrentEntry;
    description = s.Entries.Description[1];
  });
  host.Char(kEsc);
  EXPECT_EQ(f.program->Run(), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(entry, 0);
  // Either file may be listed second, so the expected text follows from the name found there.
  EXPECT_EQ(description, f.program->state().Entries.Name[1] == "README.TXT" ? "one" : "two");
  const std::string written = f.ReadFile("descript.ion");
  // The order of the two lines is left open; an equal size and no trace of "typed" show that
  // nothing was added.
  EXPECT_EQ(written.size(), std::string("README.TXT one\r\nNOTES.DOC two\r\n").size());
  EXPECT_EQ(written.find("typed"), std::string::npos);
}

// A save that fails says why, waits for a key, and gives the list back as it
// was; a second Esc once the cause is gone saves the edit.
TEST(Run, FailedSaveReturnsToTheListWithTheEdits) {
  ProgramFixture f;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) f.WriteFile(name, "x");
  HiddenDescriptionFile(f, "A.TXT first\r\nB.TXT second\r\nC.TXT third\r\n");
  const std::string old_file = f.ReadFile("descript.ion");
  // The replacing step of the save fails with EXDEV until the Step below clears the fault. That
  // Step runs while the message waits for its key, so the first Esc fails and the second succeeds.
  f.text_files.faults.fail_rename = EXDEV;
  quill_test::TestHost& host = f.test->host;
  host.Extended(kDown);
  host.Extended(kDown);
  host.Text("X");
  host.Char(kEsc);
  std::string message_row, file_while_waiting;
  host.Step([&](pc::Machine&) {
    message_row = f.test->RowText(12);
    file_while_waiting = f.ReadFile("descript.ion");
    f.text_files.faults.fail_rename = 0;
  });
  host.Char(' ');
  std::vector<std::string> rows;
  int field_attr = 0, row_after = 0, entry_after = 0;
  std::string edited;
  host.Step([&](pc::Machine&) {
    // Screen row n lands in rows[n - 1]; rows[22] below is row 23.
    for (int row = 1; row <= 25; ++row) rows.push_back(f.test->RowText(row));
    field_attr = f.test->AttrAt(7, 50);
    row_after = f.program->state().CurrentRow;
    entry_after = f.program->state().CurrentEntry;
    edited = f.program->state().Entries.Description[2];
  });
  host.Char(kEsc);
  ASSERT_EQ(f.program->Run(), 0);

  // The reason has 51 characters, over the 40 that the long prefix allows, so the short form is
  // used: 11 + 51 + 13 = 75.
  EXPECT_NE(message_row.find("NOT saved: cannot replace descript.ion: on another file system. Press a key"),
            std::string::npos)
      << message_row;
  EXPECT_EQ(f.test->AttrAt(12, 40), 0x0F) << "the farewell screen";
  // A failed save must leave the old descriptions in place, not a partly written file.
  EXPECT_EQ(file_while_waiting, old_file);
  ASSERT_EQ(rows.size(), 25u);
  const app::ProgramState& s = f.program->state();
  EXPECT_EQ(rows[22].substr(0, 13), "\xBA Directory: ");
  EXPECT_EQ(rows[23].substr(0, 9), "\xBA 4DOS v8");
  EXPECT_EQ(rows[4].substr(0, 40), s.Entries.Listing[0]);
  EXPECT_EQ(rows[6].substr(0, 40), s.Entries.Listing[2]);
  // Three files end on row 7, so row 12 must be blank once the message has been removed.
  EXPECT_EQ(rows[11], std::string(80, ' '));
  EXPECT_EQ(field_attr, 0x70) << "the field is open on row 7";
  EXPECT_EQ(row_after, 7);
  EXPECT_EQ(entry_after, 2);
  EXPECT_NE(edited.find('X'), std::string::npos);
  // The saved line is checked against the text seen after the failure, which shows that the edit
  // outlived it.
  EXPECT_NE(f.ReadFile("descript.ion").find(s.Entries.Name[2] + " " + edited + "\r\n"), std::string::npos);
  EXPECT_EQ(f.DosAttributes("descript.ion"), 2);
}

// The description file holds one entry per line, so a name with a line break has no place in it.
// The run still ends with 0, and as this was the only description, no file is created.
TEST(Run, SaveThatLeavesANameOutSaysSoAndWaits) {
  ProgramFixture f;
  f.WriteFile("line\nbreak", "x");
  f.test->host.Text("X");
  f.test->host.Char(kEsc);
  std::string note;
  f.test->host.Step([&](pc::Machine&) { note = f.test->RowText(12); });
  f.test->host.Char(' ');
  EXPECT_EQ(f.program->Run(), 0);
  EXPECT_NE(note.find("Saved, but 1 description was left out: its name cannot stand on a line"), std::string::npos)
      << note;
  EXPECT_FALSE(f.Exists("descript.ion"));
}

// A file that is there but cannot be read is said as the list appears,
// on row 12 with a wait for a key; the list comes back whole after it.
TEST(Run, AnUnreadableFileIsSaidAsTheListAppears) {
  struct Case {
    // An ASSERT in one of the make functions leaves only that function; the test itself goes on.
    const char* what;
    std::function<void(ProgramFixture&)> make;
    const char* reason;
  } cases[] = {
      {"a link to a missing file",
       [](ProgramFixture& f) { ASSERT_EQ(symlink("gone/descript.ion", (f.directory() + "/descript.ion").c_str()), 0); },
       "descript.ion is a symbolic link to a missing file"},
      {"a directory", [](ProgramFixture& f) { f.MakeDirectory("descript.ion"); }, "descript.ion is a directory"},
      {"no permission",
       [](ProgramFixture& f) {
         HiddenDescriptionFile(f, "A.TXT a\r\n");
         // The injected error does not depend on permission bits, which a privileged user would
         // bypass.
         f.text_files.faults.fail_read = EACCES;
       },
       "descript.ion cannot be read: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFixture f;
    // Eight names put an entry on row 12, under the message, so the check at the end can tell a
    // restored row from one that was merely blanked.
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT"}) {
      f.WriteFile(name, "x");
    }
    c.make(f);
    std::string message_row, row_after;
    int message_attr = 0;
    f.test->host.Step([&](pc::Machine&) {
      message_row = f.test->RowText(12);
      message_attr = f.test->AttrAt(12, 40);
    });
    f.test->host.Char(' ');
    f.test->host.Step([&](pc::Machine&) { row_after = f.test->RowText(12, 1, 40); });
    f.test->host.Extended(kAltX);
    EXPECT_EQ(f.program->Run(), 0);
    const size_t first = message_row.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(message_row.substr(first, message_row.find_last_not_of(' ') + 1 - first), c.reason);
    EXPECT_EQ(message_attr, 0x0D);
    EXPECT_EQ(row_after, f.program->state().Entries.Listing[7]) << "the list is back";
  }
}

// Another program wrote the file meanwhile and changed an entry that the
// user changed too: the save says so and waits for a key.
TEST(Run, ASaveThatKeptTheUsersOverAnotherProgramsSaysSo) {
  ProgramFixture f;
  for (const char* name : {"A.TXT", "B.TXT"}) f.WriteFile(name, "x");
  HiddenDescriptionFile(f, "A.TXT a\r\nB.TXT b\r\n");
  f.test->host.Text("X");
  // This runs after the program has read the file and before it saves. The save then has three
  // versions to weigh: the lines first read, the user's edit and the new lines on disk.
  f.test->host.Step([&](pc::Machine&) { f.WriteFile("descript.ion", "A.TXT theirs a\r\nB.TXT theirs b\r\n"); });
  f.test->host.Char(kEsc);
  std::string note;
  f.test->host.Step([&](pc::Machine&) { note = f.test->RowText(12); });
  f.test->host.Char(' ');
  EXPECT_EQ(f.program->Run(), 0);
  // Both entries changed on disk, but the user changed only one of them, so the note counts one
  // conflict.
  EXPECT_NE(note.find(app::Program::MergeNote(1)), std::string::npos) << note;
  // The field typed into the first listed entry; the other is theirs.
  const app::ProgramState& s = f.program->state();
  const std::string first = s.Entries.Name[0], second = s.Entries.Name[1];
  // Turns the name's capital into its original description: A.TXT gives "a". Typing starts at the
  // front of the field, so the edited text is "Xa".
  const std::string first_letter(1, static_cast<char>(first[0] - 'A' + 'a'));
  EXPECT_EQ(s.Entries.Description[0], "X" + first_letter);
  const std::string other_letter(1, static_cast<char>(second[0] - 'A' + 'a'));
  // With A.TXT listed first, the file must hold "A.TXT Xa" and "B.TXT theirs b", in either order.
  EXPECT_EQ(LinesOf(f.ReadFile("descript.ion")),
            (std::multiset<std::string>{first + " X" + first_letter, second + " theirs " + other_letter}));
}

}  // namespace
