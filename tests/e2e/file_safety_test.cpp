// What a save does to the file beyond its lines, on real files: another
// program's writes during a session, the ACL and extended attributes, hard
// links, files left by killed saves, and a file that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow
// The length 4 takes in the literal's terminating NUL, so the constant is four bytes. Built from
// "0x2" alone it would be three bytes and would not equal an attribute value stored with its NUL.
const std::string kHidden("0x2", 4);

// The trimmed text of a screen row.
std::string Trimmed(const std::string& row) {
  const size_t first = row.find_first_not_of(' ');
  // A blank row has no first non-blank, and substr at npos would throw, so it yields an empty
  // string here.
  if (first == std::string::npos) return {};
  return row.substr(first, row.find_last_not_of(' ') + 1 - first);
}

// What a command prints; nullopt when it fails.
std::optional<std::string> Output(const std::string& command) {
  // The deleter closes the pipe on an early exit. The command's standard error is thrown away, so
  // a missing tool shows only as a failed status.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string text;
  std::array<char, 256> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) text.append(buffer.data(), got);
  // release() gives up ownership first, so the stream is closed once, here, where the exit status
  // can be read. Text printed by a command that then fails is dropped.
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return text;
}

void Append(const TempDirectory& dir, const std::string& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the test's next step.
  std::ofstream(dir.path() / "descript.ion", std::ios::binary | std::ios::app) << bytes;
}

// Types `text` at the start of the field on row 5 and waits until it shows.
void TypeOnFirstRow(StartedEditor& term, const std::string& text, const std::string& shown) {
  term.Type(text);
  // A failed ASSERT returns from this helper only: the calling test records the failure and goes
  // on with its next step.
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 5) == FieldCells(shown); })) << term.Dump();
}

// The user edits the first entry while the outside line describes the third, which starts empty.
// The two changes touch different entries, so the saved file must hold both.
TEST(FileSafety, AnOutsideAppendDuringTheSessionSurvivesAnEditAndEsc) {
  DescribedFiles files({"first", "second", ""});
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden) << "hidden while Quill runs";
  // This comes after the edit shows and before Esc, so the program has already read the file
  // without this line and must pick it up when it saves.
  Append(files.dir, files.order[2] + " described by a file manager\r\n");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " my first\r\n" + files.order[1] + " second\r\n" +
                                                    files.order[2] + " described by a file manager\r\n");
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden);
}

// Nobody edits the second entry, yet its line must come back. With the file gone, it can only come
// from what the program read at the start. The hidden attribute went with the old file too, so the
// new one needs it set again.
TEST(FileSafety, AFileThatVanishedDuringTheSessionIsWrittenAnew) {
  DescribedFiles files({"first", "second"});
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  std::filesystem::remove(files.dir.path() / "descript.ion");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " my first\r\n" + files.order[1] + " second\r\n");
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden);
}

TEST(FileSafety, AnEntryBothChangedKeepsTheUsersTextAndSaysSo) {
  DescribedFiles files({"first", "second"});
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  // Both lines change outside, but the user edited only the first. That makes one conflict, hence
  // the 1 in the note, while the second entry takes the other program's text.
  files.dir.AddFile("descript.ion", files.order[0] + " theirs\r\n" + files.order[1] + " second, theirs\r\n");
  term.Raw("\x1b");
  const std::string note = "Saved; 1 description was also changed by another program: yours was kept";
  ASSERT_TRUE(term.WaitForText(note, kRun)) << term.Dump();
  EXPECT_EQ(Trimmed(term.Row(12)), note);
  EXPECT_TRUE(term.Running()) << "waits for a key";
  term.Type(" ");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"),
            files.order[0] + " my first\r\n" + files.order[1] + " second, theirs\r\n");
}

TEST(FileSafety, TheAclAndUserAttributesSurviveASave) {
  DescribedFiles files({"first"});
  const std::string path = (files.dir.path() / "descript.ion").string();
  const std::string comment = "kept by the file manager";
  // With an ACL, the group bits of the file mode show the mask, here rw, while the owning group
  // itself has only r. A save that carried over just the mode would give that group write access.
  if (std::system(("setfacl -m u:nobody:rw,g::r,m::rw '" + path + "' 2>/dev/null").c_str()) != 0 ||
      setxattr(path.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs or user attributes on this file system (or no setfacl)";
  }
  const std::optional<std::string> acl = Output("getfacl -n '" + path + "'");
  ASSERT_TRUE(acl.has_value());
  // Checks that the entry for nobody, uid 65534 in getfacl's numeric form, really took hold;
  // otherwise the comparison after the save would prove little.
  ASSERT_NE(acl->find("user:65534:rw-"), std::string::npos) << *acl;
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " my first\r\n");
  EXPECT_EQ(Output("getfacl -n '" + path + "'"), acl) << "the mask did not turn into group write";
  char value[64];
  const ssize_t length = getxattr(path.c_str(), "user.comment", value, sizeof value);
  // getxattr gives -1 on failure, which the cast below would turn into a huge length. The value
  // has no terminating NUL, so its length has to come from this result.
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(value, static_cast<size_t>(length)), comment);
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden);
}

// A save that renamed a new file over the old name would leave the other link with the old text
// and a count of 1. A count of 2 and the new text read through the other name show that the same
// file was written.
TEST(FileSafety, AHardLinkedFileKeepsItsLinks) {
  DescribedFiles files({"first"});
  TempDirectory elsewhere;
  const auto linked = elsewhere.path() / "linked.ion";
  std::filesystem::create_hard_link(files.dir.path() / "descript.ion", linked);
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(std::filesystem::hard_link_count(linked), 2u);
  EXPECT_EQ(elsewhere.ReadFile("linked.ion"), files.order[0] + " my first\r\n");
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden);
}

TEST(FileSafety, FilesLeftByKilledSavesAreRemovedByTheNextSave) {
  DescribedFiles files({"first"});
  files.dir.AddFile(".descript.ion.quill-Kill01", "half of a file");
  files.dir.AddFile(".descript.ion.quill-Kill02", std::string(100000, 'x'));
  // Shares the prefix of the two files above but lacks the "quill-" part, so it must outlive the
  // cleanup.
  files.dir.AddFile(".descript.ion.notours", "not a save's");
  StartedEditor term(files.dir);
  TypeOnFirstRow(term, "my ", "my first");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  DirectorySnapshot after = files.dir.Snapshot();
  EXPECT_EQ(after.count(".descript.ion.quill-Kill01"), 0u);
  EXPECT_EQ(after.count(".descript.ion.quill-Kill02"), 0u);
  EXPECT_EQ(after.count(".descript.ion.notours"), 1u);
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " my first\r\n");
}

// A file that is there but cannot be read is said when the list appears,
// and a save leaves it alone.
TEST(FileSafety, AnUnreadableFileIsSaidAsTheListAppears) {
  struct Case {
    const char* what;
    std::function<void(TempDirectory&)> make;
    // Root can read a file of mode 000, so that case has to run under another uid to be refused.
    bool as_nobody;
    const char* reason;
  } cases[] = {
      {"mode 000, read by another user",
       [](TempDirectory& dir) {
         dir.AddDescriptions("alpha.txt secret\r\n");
         std::filesystem::permissions(dir.path() / "descript.ion", std::filesystem::perms::none);
       },
       true, "descript.ion cannot be read: permission denied"},
      {"a link to a missing file",
       [](TempDirectory& dir) { std::filesystem::create_symlink("gone/descript.ion", dir.path() / "descript.ion"); },
       false, "descript.ion is a symbolic link to a missing file"},
      {"a directory", [](TempDirectory& dir) { dir.AddDirectory("descript.ion"); }, false,
       "descript.ion is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && geteuid() != 0) {
      std::printf("skipped \"%s\": acting as another user needs root\n", c.what);
      // GTEST_SKIP would leave the whole test; continue drops this case alone, and the other two
      // still run.
      continue;
    }
    TempDirectory dir;
    dir.AddFile("alpha.txt", "x");
    c.make(dir);
    PtyOptions options = QuillIn(dir);
    if (c.as_nobody) {
      // Opens the directory to uid 65534, so that the refusal comes from the mode of descript.ion
      // and not from the directory.
      std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
      options.program = "setpriv";
      options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QUILL_BINARY};
    }
    // Taken after the permissions change above, so the comparison at the end sees only what the
    // program did.
    DirectorySnapshot before = dir.Snapshot();
    // Leaving hides what stands under the name, as DOS does, where it may.
    if (before["descript.ion"].kind == EntryState::kDirectory) before["descript.ion"].dos_attribute = kHidden;
    PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForText(c.reason, kRun)) << term.Dump();
    EXPECT_EQ(Trimmed(term.Row(12)), c.reason);
    EXPECT_FALSE(FieldOpenOn(term, 5)) << "waits for a key";
    term.Type(" ");
    ASSERT_TRUE(WaitForField(term, 5)) << term.Dump();
    EXPECT_EQ(term.Text(12, 1, 40), std::string(40, ' ')) << "the list is back";
    term.Type("edit");
    term.Raw("\x1b");
    // The first message was the bare reason, so waiting for the added ". Press a key" cannot match
    // it by mistake; it shows that Esc tried to save and was refused.
    ASSERT_TRUE(term.WaitForText(std::string(c.reason) + ". Press a key", kRun)) << term.Dump();
    EXPECT_NE(term.Row(12).find("NOT saved: "), std::string::npos) << term.Row(12);
    term.Type(" ");
    ASSERT_TRUE(WaitForField(term, 5)) << term.Dump();
    // Esc would try to save again and be refused again; Alt+X leaves with the edit unsaved.
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// Root edits a directory of nobody's whose descript.ion is, or becomes
// during the session, nobody's link to a file of root's: Quill says why it
// does not follow the link, Esc says why nothing was saved and gives the list
// back with the edit, and root's file stays exactly as it was.
TEST(FileSafety, AnotherUsersLinkToRootsFileIsRefusedWithTheEditKept) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  const std::string reason = "descript.ion is another user's link: not followed";
  // The early link tests the refusal when the list is read, the late one a refusal that can first
  // arise at the save.
  for (bool planted_during_session : {false, true}) {
    SCOPED_TRACE(planted_during_session ? "planted during the session" : "there from the start");
    DescribedFiles files({"first"}, std::nullopt);
    ASSERT_EQ(chown(files.dir.str().c_str(), 65534, 65534), 0);
    TempDirectory roots;  // 0700, root's
    roots.AddFile("secret.ion", files.order[0] + " root's own\r\n");
    const DirectorySnapshot before = roots.Snapshot();
    const auto link = files.dir.path() / "descript.ion";
    auto plant = [&] {
      std::filesystem::remove(link);
      std::filesystem::create_symlink(roots.path() / "secret.ion", link);
      // lchown changes the owner of the link itself. chown would follow it and hand root's file to
      // nobody, which would undo the setup.
      ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    };
    if (!planted_during_session) plant();
    PtyTerminal term(QuillIn(files.dir));
    if (!planted_during_session) {
      ASSERT_TRUE(term.WaitForText(reason, kRun)) << term.Dump();
      EXPECT_EQ(Trimmed(term.Row(12)), reason);
      term.Type(" ");
    }
    ASSERT_TRUE(WaitForField(term, 5)) << term.Dump();
    term.Type("mine ");
    // With the link there from the start no description could be read, so the field began empty.
    // Planted later, it already held "first", and typing at its start gives "mine first".
    const std::string edited = planted_during_session ? "mine first" : "mine ";
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 5) == FieldCells(edited); })) << term.Dump();
    if (planted_during_session) plant();
    term.Raw("\x1b");
    ASSERT_TRUE(term.WaitForText(reason + ". Press a key", kRun)) << term.Dump();
    term.Type(" ");
    ASSERT_TRUE(WaitForField(term, 5)) << term.Dump();
    EXPECT_EQ(FieldText(term, 5), FieldCells(edited)) << "the edit is kept";
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(roots.Snapshot(), before);
    // The refused save must not have replaced the link with a regular file either.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

}  // namespace
}  // namespace e2e
