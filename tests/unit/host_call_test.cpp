// The host call's protocol at the machine (registers, buffers, records) and
// the program's text files and host services over it.
#include "pc/host_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_services.h"
#include "dos/host_calls.h"
#include "dos/runtime_services.h"
#include "pc/whole_lines.h"
#include "support/test_host.h"

namespace {

namespace hc = pc::host_call;

struct Line {
  std::string text, end;
};

// Text files and host services that give what a test sets and note what the
// program wrote; a failure is set as its reason.
class FakeHost : public quill_test::NullFileSystem {
 public:
  pc::IoStatus OpenRead(std::string_view name) override {
    opened = std::string(name);
    next = 0;
    return Answer(open_error);
  }
  uint64_t Length() override { return length; }
  std::string ReadLine() override {
    if (AtEnd()) return {};
    last_end = lines[next].end;
    return lines[next++].text;
  }
  // Numbered from 100, to tell a number from a place.
  pc::LineNumber NextLineNumber() override { return 100 + next; }
  // Where blocks is set, the whole lines that follow come as one block, and
  // where indexed, with where each ends (counted from 7 bytes before them).
  pc::WholeLines PeekWholeLines() override {
    if (!blocks) return {};
    peeked.clear();
    ends.clear();
    constexpr size_t kOrigin = 7;
    for (size_t i = next; i < lines.size() && !lines[i].end.empty(); ++i) {
      peeked += lines[i].text;
      const uint8_t code = hc::EndCode(lines[i].end);
      ends.push_back(static_cast<uint32_t>((kOrigin + peeked.size()) << 2) | code);
      peeked += lines[i].end;
    }
    pc::WholeLines whole{peeked};
    if (indexed) {
      whole.ends = ends.data();
      whole.count = ends.size();
      whole.origin = kOrigin;
    }
    return whole;
  }
  std::string_view PeekLines() override { return PeekWholeLines().bytes; }
  void SkipLines(size_t bytes, size_t count) override {
    size_t whole = 0;
    for (size_t i = 0; i < count; ++i) whole += lines[next + i].text.size() + lines[next + i].end.size();
    EXPECT_EQ(bytes, whole);
    next += count;
    if (count > 0) last_end = lines[next - 1].end;
  }
  bool AtEnd() override { return next >= lines.size(); }
  std::string_view LastLineEnd() override { return last_end; }
  std::string EndMarkAndAfter() override { return tail; }
  pc::IoStatus ReadStatus() override { return Answer(read_error); }
  pc::IoStatus OpenWrite(std::string_view name) override {
    opened = std::string(name);
    return Answer(open_error);
  }
  pc::IoStatus WriteLine(std::string_view text, std::string_view end, pc::LineNumber origin) override {
    ++writes;
    written += std::string(text) + std::string(end);
    origins.push_back(origin);
    return Answer(write_error);
  }
  pc::IoStatus WriteWholeLines(std::string_view lines, pc::LineNumber first) override {
    ++runs;
    return TextFiles::WriteWholeLines(lines, first);
  }
  pc::IoStatus WriteBytes(std::string_view bytes) override {
    ++writes;
    written += bytes;
    return Answer(write_error);
  }
  pc::IoStatus CloseAll() override { return Answer(close_error); }
  bool ChangedSinceRead() const override { return changed; }
  uint64_t AvailableMemory() override { return available; }
  bool FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) override {
    if (state[0] != kKnownSearch) return false;
    out = details;
    return true;
  }

  static constexpr uint8_t kKnownSearch = 0x5A;

  std::vector<Line> lines;
  bool blocks = false, indexed = false;
  std::string peeked;
  std::vector<uint32_t> ends;
  size_t next = 0;
  std::string last_end;
  std::string tail;
  uint64_t length = 0, available = 0;
  std::optional<std::string> open_error, read_error, write_error, close_error;
  bool changed = false;
  std::string opened, written;
  std::vector<pc::LineNumber> origins;  // of each line written
  int writes = 0;
  int runs = 0;  // records of whole lines
  pc::FindDetails details;

 private:
  static pc::IoStatus Answer(const std::optional<std::string>& error) {
    return error ? pc::IoStatus::Failure(*error) : pc::IoStatus();
  }
};

// The buffer a raw call uses.
constexpr uint16_t kSegment = 0x3000;

struct Fixture {
  FakeHost fake;
  quill_test::TestMachine t{quill_test::DefaultTestConfig(), &fake, &fake, &fake};
  pc::Machine& m = t.machine();

  pc::Registers Call(uint8_t function, uint16_t room, std::string_view bytes = {}, uint8_t al = 0) {
    m.WriteMemory(kSegment, 0, bytes.data(), bytes.size());
    pc::Registers r;
    r.set_ah(function);
    r.set_al(al);
    r.es = kSegment;
    r.cx = bytes.empty() ? room : static_cast<uint16_t>(bytes.size());
    m.Interrupt(pc::kHostCallVector, r);
    return r;
  }
  std::string Memory(size_t count, uint16_t offset = 0) {
    std::string bytes(count, '\0');
    m.ReadMemory(kSegment, offset, bytes.data(), count);
    return bytes;
  }
  std::string Asciiz() {
    const std::string bytes = Memory(hc::kReasonRoom);
    return bytes.substr(0, bytes.find('\0'));
  }
};

struct Record {
  uint8_t flags;
  pc::LineNumber number;
  std::string bytes;
  bool operator==(const Record&) const = default;
};

std::vector<Record> RecordsIn(const std::string& buffer) {
  std::vector<Record> records;
  for (size_t at = 0; at + hc::kRecordHeader <= buffer.size();) {
    const hc::RecordHeader header = hc::HeaderAt(buffer.data() + at);
    records.push_back({header.flags, header.number, buffer.substr(at + hc::kRecordHeader, header.length)});
    at += hc::kRecordHeader + header.length;
  }
  return records;
}

// Records as the program lays them out for function 06h.
std::string RecordsOf(const std::vector<Record>& records) {
  std::string buffer;
  for (const Record& record : records) {
    const size_t at = buffer.size();
    buffer.resize(at + hc::kRecordHeader);
    hc::PutHeader({record.flags, record.number, static_cast<uint16_t>(record.bytes.size())}, buffer.data() + at);
    buffer += record.bytes;
  }
  return buffer;
}

TEST(HostCall, LinesComeAsRecordsWithTheirEndsAndNumbers) {
  Fixture f;
  f.fake.lines = {{"first", "\r\n"}, {"", "\n"}, {"third\x1A", "\r"}, {std::string("a\0b", 3), ""}};
  const pc::Registers r = f.Call(hc::kReadLines, 1000);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.bx, 4);
  EXPECT_EQ(r.al(), 1);  // nothing follows
  ASSERT_EQ(r.cx, 4 * hc::kRecordHeader + 5 + 0 + 6 + 3);
  const std::vector<Record> expected = {{hc::kEndCrLf, 100, "first"},
                                        {hc::kEndLf, 101, ""},
                                        {hc::kEndCr, 102, "third\x1A"},
                                        {hc::kEndNone, 103, std::string("a\0b", 3)}};
  EXPECT_EQ(RecordsIn(f.Memory(r.cx)), expected);
  const pc::Registers after = f.Call(hc::kReadLines, 1000);
  EXPECT_EQ(after.bx, 0);
  EXPECT_EQ(after.cx, 0);
  EXPECT_EQ(after.al(), 1);
}

// Each line with its end, the last one with none where the lines stop
// without; a line about sixteen bytes and longer, and an end at the last
// byte.
TEST(WholeLines, EachLineWithItsEnd) {
  using Lines = std::vector<std::pair<std::string, std::string>>;
  const std::string sixteen(16, 'x'), forty(40, 'y');
  const struct {
    std::string lines;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a\r\nb\nc\rd", {{"a", "\r\n"}, {"b", "\n"}, {"c", "\r"}, {"d", ""}}},
      {"\n\n", {{"", "\n"}, {"", "\n"}}},
      {"x\r", {{"x", "\r"}}},
      {sixteen + "\r\n" + forty + "\n" + forty, {{sixteen, "\r\n"}, {forty, "\n"}, {forty, ""}}},
      {forty + "\r\r\n", {{forty, "\r"}, {"", "\r\n"}}},
  };
  for (const auto& c : cases) {
    Lines got;
    std::string_view text, end;
    for (size_t at = 0; pc::NextWholeLine(c.lines, at, text, end);) got.emplace_back(text, end);
    EXPECT_EQ(got, c.want) << c.lines;
  }
}

TEST(HostCall, WholeLinesStayTogetherAndALongerLineComesInPieces) {
  Fixture f;
  // With a 24-byte buffer: a record holds at most 13 bytes.
  const std::string long_line = "0123456789abcdefghijklmnopqrstuvwxyz!";  // 37 bytes
  f.fake.lines = {{"short", "\n"}, {"tenletters", "\r\n"}, {long_line, "\r"}, {"end", ""}};
  struct Batch {
    std::vector<Record> records;
    uint8_t ended;
  };
  const std::vector<Batch> expected = {
      {{{hc::kEndLf, 100, "short"}}, 0},  // the next line would fit alone, not after it
      {{{hc::kEndCrLf, 101, "tenletters"}}, 0},
      {{{hc::kContinues, 102, long_line.substr(0, 13)}}, 0},  // each piece with its line's number
      {{{hc::kContinues, 102, long_line.substr(13, 13)}}, 0},
      {{{hc::kEndCr, 102, long_line.substr(26)}}, 0},  // 11 bytes: "end" does not fit after it
      {{{hc::kEndNone, 103, "end"}}, 1},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const pc::Registers r = f.Call(hc::kReadLines, 24);
    ASSERT_FALSE(r.carry) << i;
    EXPECT_EQ(r.bx, expected[i].records.size()) << i;
    EXPECT_EQ(RecordsIn(f.Memory(r.cx)), expected[i].records) << i;
    EXPECT_EQ(r.al(), expected[i].ended) << i;
  }
  const pc::Registers small = f.Call(hc::kReadLines, hc::kRecordHeader);
  EXPECT_TRUE(small.carry);
  EXPECT_EQ(small.ax, pc::dos_error::kInsufficientMemory);
  EXPECT_EQ(small.cx, hc::kRecordHeader + 1);
}

// Lines taken as a block, found in its bytes or by the ends the text files
// give, come in the same batches as lines read one at a time, whatever the
// buffer's room.
TEST(HostCall, WholeLinesAsABlockComeInTheBatchesOfLinesReadOneByOne) {
  const std::string long_line(70, 'L');
  const std::vector<Line> lines = {{"short", "\n"}, {"tenletters", "\r\n"}, {"", "\n"}, {long_line, "\r"},
                                   {"q?", "\r\n"},  {"after", "\n"},        {"end", ""}};
  for (const uint16_t room : {uint16_t{24}, uint16_t{40}, uint16_t{60}, uint16_t{1000}}) {
    std::vector<std::vector<Record>> by_mode[3];
    for (int mode = 0; mode < 3; ++mode) {
      Fixture f;
      f.fake.lines = lines;
      f.fake.blocks = mode > 0;
      f.fake.indexed = mode == 2;
      for (int calls = 0; calls < 40; ++calls) {
        const pc::Registers r = f.Call(hc::kReadLines, room);
        ASSERT_FALSE(r.carry);
        by_mode[mode].push_back(RecordsIn(f.Memory(r.cx)));
        if (r.al() == 1) break;
      }
    }
    EXPECT_EQ(by_mode[1], by_mode[0]) << room;
    EXPECT_EQ(by_mode[2], by_mode[0]) << room;
    // Every line is there with its number and end.
    std::vector<Line> got;
    bool continued = false;
    for (const auto& batch : by_mode[2]) {
      for (const Record& record : batch) {
        if (!continued) got.push_back({"", ""});
        EXPECT_EQ(record.number, 100 + got.size() - 1);
        got.back().text += record.bytes;
        continued = (record.flags & hc::kContinues) != 0;
        if (!continued) got.back().end = std::string(hc::EndOf(record.flags));
      }
    }
    ASSERT_EQ(got.size(), lines.size()) << room;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(got[i].text, lines[i].text) << room << " " << i;
      EXPECT_EQ(got[i].end, lines[i].end) << room << " " << i;
    }
  }
}

// A buffer whose offset wraps within its segment holds the records as the
// addresses wrap, as it does every other byte.
TEST(HostCall, RecordsInABufferThatWrapsItsSegment) {
  Fixture f;
  f.fake.lines = {{"abc", "\r\n"}, {"defgh", "\n"}};
  pc::Registers r;
  r.set_ah(hc::kReadLines);
  r.es = kSegment;
  r.di = 0xFFF8;
  r.cx = 32;
  f.m.Interrupt(pc::kHostCallVector, r);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.bx, 2);
  EXPECT_EQ(r.al(), 1);
  ASSERT_EQ(r.cx, 2 * hc::kRecordHeader + 8);
  std::string buffer(r.cx, '\0');
  f.m.ReadMemory(kSegment, 0xFFF8, buffer.data(), buffer.size());
  EXPECT_EQ(RecordsIn(buffer), (std::vector<Record>{{hc::kEndCrLf, 100, "abc"}, {hc::kEndLf, 101, "defgh"}}));
  EXPECT_EQ(f.m.Peek(kSegment, 0x0011), 'd');  // the second record's bytes, past the wrap
  // Records written from there are read as the addresses wrap too.
  const std::string records = RecordsOf({{hc::kEndLf, 7, "wrapped"}, {hc::kRawBytes, pc::kNewLine, "!"}});
  f.m.WriteMemory(kSegment, 0xFFF8, records.data(), records.size());
  pc::Registers w;
  w.set_ah(hc::kWriteLines);
  w.es = kSegment;
  w.di = 0xFFF8;
  w.cx = static_cast<uint16_t>(records.size());
  f.m.Interrupt(pc::kHostCallVector, w);
  ASSERT_FALSE(w.carry);
  EXPECT_EQ(f.fake.written, "wrapped\n!");
  EXPECT_EQ(f.fake.origins, std::vector<pc::LineNumber>{7});
}

// Records that end before their length, or bytes too few for a header, are
// no lines: the write fails instead of writing part of one.
TEST(HostCall, ARecordCutShortFailsTheWrite) {
  const std::string whole = RecordsOf({{hc::kEndLf, 7, "first"}});
  const std::string cut = RecordsOf({{hc::kEndLf, 8, "second"}});
  for (const std::string& records : {whole + cut.substr(0, cut.size() - 2), whole + cut.substr(0, 4)}) {
    Fixture f;
    const pc::Registers w = f.Call(hc::kWriteLines, 0, records);
    EXPECT_TRUE(w.carry);
    EXPECT_EQ(w.ax, hc::kFailedWithReason);
    EXPECT_EQ(f.fake.written, "first\n") << "the records before are written, the one cut short not";
  }
}

// Through the program's reading: every line and end as the host gave it,
// lines longer than the 60 KB buffer whole, and an empty last line told
// apart from none.
TEST(HostCall, TheProgramReadsEveryLineAsTheHostGaveIt) {
  std::string huge(150000, 'x');
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::vector<Line>> files = {
      {},
      {{"only", ""}},
      {{"a", "\r\n"}},                         // no line after the last end
      {{"a", "\r\n"}, {"", ""}},               // an empty last line
      {{"", "\n"}, {"", "\r"}, {"", "\r\n"}},  // empty lines of each end
      {{"before", "\n"}, {huge, "\r\n"}, {"after", "\r"}},
      {{std::string(dos::kHostBufferBytes - hc::kRecordHeader, 'f'), "\n"}, {"next", "\n"}},  // fills the buffer
      {{std::string(dos::kHostBufferBytes - hc::kRecordHeader + 1, 'g'), "\n"}},              // one byte more
  };
  for (size_t i = 0; i < files.size(); ++i) {
    Fixture f;
    f.fake.lines = files[i];
    dos::RuntimeServices program(f.m);
    ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kRead));
    EXPECT_EQ(f.fake.opened, "descript.ion");
    std::vector<Line> read;
    std::string line;
    while (!program.TextFileAtEnd()) {
      program.TextFileReadLineInto(line);
      EXPECT_EQ(program.TextFileLineNumber(), 100 + read.size()) << i;
      read.push_back({line, std::string(program.TextFileLineEnd())});
    }
    ASSERT_EQ(read.size(), files[i].size()) << i;
    for (size_t k = 0; k < read.size(); ++k) {
      EXPECT_TRUE(read[k].text == files[i][k].text) << i << " line " << k << " has " << read[k].text.size() << " bytes";
      EXPECT_EQ(read[k].end, files[i][k].end) << i << " line " << k;
    }
    EXPECT_EQ(program.TextFileReadLine(), "");  // at the end
    EXPECT_EQ(program.TextFileLineEnd(), "");
    EXPECT_TRUE(program.TextFileCloseAll());
  }
}

TEST(HostCall, TheBytesFromTheEndMarkOnComeByteForByte) {
  std::string long_tail = "\x1A";
  for (int i = 0; long_tail.size() < 2 * dos::kHostBufferBytes + 10; ++i) long_tail.push_back(static_cast<char>(i));
  for (const std::string& tail : {std::string(), std::string("\x1A"), std::string("\x1A\r\n\0x", 5), long_tail}) {
    Fixture f;
    f.fake.lines = {{"a", "\r\n"}};
    f.fake.tail = tail;
    dos::RuntimeServices program(f.m);
    ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kRead));
    program.TextFileReadLine();
    EXPECT_TRUE(program.TextFileAtEnd());
    EXPECT_TRUE(program.TextFileEndMarkAndAfter() == tail) << tail.size();
    EXPECT_TRUE(program.TextFileEndMarkAndAfter() == tail) << "asked again";
  }
  // At the machine: pieces of the room given, AL saying whether more follow.
  Fixture f;
  f.fake.tail =
      "\x1A"
      "abcdefgh";
  pc::Registers r = f.Call(hc::kEndMarkAndAfter, 4);
  EXPECT_EQ(f.Memory(r.cx),
            "\x1A"
            "abc");
  EXPECT_EQ(r.al(), 1);
  r = f.Call(hc::kEndMarkAndAfter, 4, {}, 1);
  EXPECT_EQ(f.Memory(r.cx), "defg");
  r = f.Call(hc::kEndMarkAndAfter, 4, {}, 1);
  EXPECT_EQ(f.Memory(r.cx), "h");
  EXPECT_EQ(r.al(), 0);
}

// Each failure as the program sees it, and at the machine: CF, AX 1Fh, the
// reason as ASCIIZ in the caller's buffer, cut to the longest a message
// row holds.
TEST(HostCall, FailuresGiveTheirReasons) {
  const std::string longest(pc::kLongestReason, 'r');
  struct Case {
    const char* what;
    std::optional<std::string> FakeHost::*error;
    std::function<bool(dos::RuntimeServices&, std::string*)> fails;  // true when the program saw a failure
    uint8_t function;
    std::string reason;
    std::string request = "name";  // what the call takes at the machine
  };
  // The writes go in batches: a failure shows at the close at the latest.
  const std::string line = RecordsOf({{hc::kEndCrLf, pc::kNewLine, "x"}});
  const std::string bytes = RecordsOf({{hc::kRawBytes, pc::kNewLine, "\x1A"}});
  const Case cases[] = {
      {"open for reading", &FakeHost::open_error,
       [](dos::RuntimeServices& p, std::string* why) { return !p.TextFileOpen("d", dos::TextFileMode::kRead, why); },
       hc::kOpenRead, "descript.ion cannot be read: Permission denied"},
      {"open for writing", &FakeHost::open_error,
       [](dos::RuntimeServices& p, std::string* why) { return !p.TextFileOpen("d", dos::TextFileMode::kWrite, why); },
       hc::kOpenWrite, "cannot create a file here: Read-only file system"},
      {"reading", &FakeHost::read_error,
       [](dos::RuntimeServices& p, std::string* why) { return p.TextFileReadFailed(why); }, hc::kReadStatus,
       "descript.ion cannot be read: Input/output error"},
      {"writing a line", &FakeHost::write_error,
       [](dos::RuntimeServices& p, std::string* why) {
         return !(p.TextFileWriteLine("x", "\r\n", pc::kNewLine, why) && p.TextFileCloseAll(why));
       },
       hc::kWriteLines, "cannot write: No space left on device", line},
      {"writing bytes", &FakeHost::write_error,
       [](dos::RuntimeServices& p, std::string* why) {
         return !(p.TextFileWriteBytes("\x1A", why) && p.TextFileCloseAll(why));
       },
       hc::kWriteLines, longest, bytes},
      {"closing", &FakeHost::close_error,
       [](dos::RuntimeServices& p, std::string* why) { return !p.TextFileCloseAll(why); }, hc::kCloseAll, ""},
  };
  for (const Case& c : cases) {
    {
      Fixture f;
      dos::RuntimeServices program(f.m);
      std::string reason = "unchanged";
      EXPECT_FALSE(c.fails(program, &reason)) << c.what;
      EXPECT_EQ(reason, "unchanged") << c.what;
      f.fake.*c.error = c.reason;
      EXPECT_TRUE(c.fails(program, &reason)) << c.what;
      EXPECT_EQ(reason, c.reason) << c.what;
      EXPECT_TRUE(c.fails(program, nullptr)) << c.what;
    }
    Fixture f;
    f.fake.*c.error = c.reason + "beyond";  // longer than a message row holds
    const pc::Registers r = f.Call(c.function, 100, c.request);
    EXPECT_TRUE(r.carry) << c.what;
    EXPECT_EQ(r.ax, hc::kFailedWithReason) << c.what;
    EXPECT_EQ(f.Asciiz(), (c.reason + "beyond").substr(0, pc::kLongestReason)) << c.what;
  }
}

// Lines and bytes go to the host in batches of records, each line with its
// end and the number of the line it comes from, whole however many pieces
// it took; a batch is handed on when full and at the close.
TEST(HostCall, AWriteReachesTheHostWhole) {
  Fixture f;
  dos::RuntimeServices program(f.m);
  ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
  std::string huge(2 * dos::kHostBufferBytes + 5, 'w');
  huge[dos::kHostBufferBytes] = '\0';
  EXPECT_TRUE(program.TextFileWriteLine("first", "\r\n", 5));
  EXPECT_EQ(f.fake.writes, 0) << "batched";
  const std::string_view parts[] = {"in ", huge, " parts"};
  EXPECT_TRUE(program.TextFileWriteLine(parts, "\n", 6));
  EXPECT_TRUE(program.TextFileWriteLine("", "\n", pc::kNewLine));
  EXPECT_TRUE(program.TextFileWriteLine("no end", "", 9));
  EXPECT_TRUE(program.TextFileWriteBytes(huge));
  EXPECT_TRUE(program.TextFileCloseAll());
  EXPECT_TRUE(f.fake.written == "first\r\nin " + huge + " parts\n\nno end" + huge);
  EXPECT_EQ(f.fake.origins, (std::vector<pc::LineNumber>{5, 6, pc::kNewLine, 9}));
  // Short lines go a batch at a time: none before the batch is full. Lines
  // from lines read one after another share a record, the others take one
  // each.
  for (const bool consecutive : {false, true}) {
    SCOPED_TRACE(consecutive);
    Fixture g;
    dos::RuntimeServices again(g.m);
    ASSERT_TRUE(again.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
    const size_t line = std::string_view("a.txt line\r\n").size();
    const size_t per_batch = consecutive ? (dos::kHostBufferBytes - hc::kRecordHeader) / line
                                         : dos::kHostBufferBytes / (hc::kRecordHeader + line);
    auto origin = [&](size_t i) { return static_cast<pc::LineNumber>(consecutive ? i : 2 * i); };
    for (size_t i = 0; i < per_batch; ++i) EXPECT_TRUE(again.TextFileWriteLine("a.txt line", "\r\n", origin(i)));
    EXPECT_EQ(g.fake.writes, 0);
    EXPECT_TRUE(again.TextFileWriteLine("a.txt line", "\r\n", origin(per_batch)));
    EXPECT_EQ(g.fake.writes, static_cast<int>(per_batch));
    EXPECT_TRUE(again.TextFileCloseAll());
    EXPECT_EQ(g.fake.writes, static_cast<int>(per_batch) + 1);
    std::vector<pc::LineNumber> expected;
    for (size_t i = 0; i <= per_batch; ++i) expected.push_back(origin(i));
    EXPECT_EQ(g.fake.origins, expected);
  }
}

// Whole lines put straight into the batch's room go on the run of whole
// lines the batch ends in where they follow its last line, else start a
// record of their own; a full batch goes first where they would not fit.
TEST(HostCall, LinesPutIntoTheBatchsRoomJoinItsRun) {
  Fixture f;
  dos::RuntimeServices program(f.m);
  ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
  auto put = [&](std::string_view lines, size_t count, pc::LineNumber first) {
    const std::span<char> room = program.TextFileLinesRoom(first, lines.size());
    if (room.size() < lines.size()) return false;
    std::copy(lines.begin(), lines.end(), room.begin());
    return program.TextFileTakeLines(lines.size(), count);
  };
  EXPECT_TRUE(program.TextFileWriteLine("a", "\r\n", 10));
  EXPECT_TRUE(put("b\r\nc\r\n", 2, 11));  // on a's run
  EXPECT_TRUE(put("d\r\n", 1, 13));
  EXPECT_TRUE(put("x\r\n", 1, 20));  // a run of its own
  EXPECT_TRUE(program.TextFileWriteLine("y", "\n", 21));
  EXPECT_TRUE(program.TextFileCloseAll());
  EXPECT_EQ(f.fake.written, "a\r\nb\r\nc\r\nd\r\nx\r\ny\n");
  EXPECT_EQ(f.fake.origins, (std::vector<pc::LineNumber>{10, 11, 12, 13, 20, 21}));
  EXPECT_EQ(f.fake.runs, 2);
  EXPECT_EQ(f.fake.writes, 6);

  // Room for more than a batch holds is none; a full batch goes on first.
  Fixture g;
  dos::RuntimeServices again(g.m);
  ASSERT_TRUE(again.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
  EXPECT_LT(again.TextFileLinesRoom(1, dos::kHostBufferBytes).size(), dos::kHostBufferBytes);
  const std::string most(dos::kHostBufferBytes - hc::kRecordHeader - 10, 'm');
  EXPECT_TRUE(again.TextFileWriteLine(most, "\r\n", 1));
  EXPECT_EQ(again.TextFileLinesRoom(2, 8).size(), 8u) << "the rest of the batch, on the run";
  EXPECT_EQ(again.TextFileLinesRoom(5, 8).size(), dos::kHostBufferBytes - hc::kRecordHeader) << "a new batch";
  EXPECT_EQ(g.fake.writes, 1);
  EXPECT_TRUE(again.TextFileTakeLines(3, 1) == false) << "no lines there";
  EXPECT_TRUE(again.TextFileCloseAll());
  EXPECT_EQ(g.fake.written, most + "\r\n");
}

// What the room holds is taken only as whole lines that end in CR LF, as
// many as said, none holding a CR or LF of its own: else nothing of it is.
TEST(HostCall, TheRoomsLinesAreTakenOnlyWhenWhole) {
  const std::string long_line(70, 'l');
  std::vector<std::pair<std::string, size_t>> refused = {
      {"a\rb\r\n", 1}, {"a\nb\r\n", 1}, {"ab\n", 1},   {"ab\r", 1},    {"ab\r\n", 2},
      {"ab\r\n", 0},   {"\r\n\n", 1},  {"\n\r\n", 1}, {"ab\r\r\n", 1}, {"", 0}};
  // A CR or LF at the edges of the pieces of sixteen and sixty-four bytes.
  for (const size_t at : {0, 14, 15, 16, 62, 63, 64, 69}) {
    std::string line = long_line;
    line[at] = at % 2 == 0 ? '\n' : '\r';
    refused.push_back({line + "\r\n", 1});
  }
  std::vector<std::pair<std::string, size_t>> taken = {{"\r\n", 1}, {"a\r\n\r\nb\r\n", 3}};
  for (const size_t length : {14, 15, 62, 63, 64, 126, 200}) {
    std::string lines;
    for (int i = 0; i < 5; ++i) lines += std::string(length, 'w') + "\r\n";
    taken.push_back({lines, 5});
  }
  for (const bool take : {false, true}) {
    for (const auto& [lines, count] : take ? taken : refused) {
      SCOPED_TRACE(testing::PrintToString(lines));
      Fixture f;
      dos::RuntimeServices program(f.m);
      ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
      const std::span<char> room = program.TextFileLinesRoom(5, lines.size());
      ASSERT_GE(room.size(), lines.size());
      std::copy(lines.begin(), lines.end(), room.begin());
      EXPECT_EQ(program.TextFileTakeLines(lines.size(), count), take);
      EXPECT_TRUE(program.TextFileWriteLine("z", "\n", pc::kNewLine));
      EXPECT_TRUE(program.TextFileCloseAll());
      EXPECT_EQ(f.fake.written, (take ? lines : "") + "z\n");
      EXPECT_EQ(f.fake.origins.size(), take ? count + 1 : 1);
    }
  }
}

// A line holding a CR or LF of its own, one ending in a lone CR and one
// without an end stay lines of their own among lines that share a record.
TEST(HostCall, LinesThatCannotShareARecordStayWhole) {
  Fixture f;
  dos::RuntimeServices program(f.m);
  ASSERT_TRUE(program.TextFileOpen("descript.ion", dos::TextFileMode::kWrite));
  // Long ones with the CR or LF at every place sixteen bytes at a time
  // may miss: first, at the edges of a piece, last.
  std::vector<std::string> long_lines;
  for (const size_t at : {0, 15, 16, 17, 31, 32, 38}) {
    std::string line(39, 'l');
    line[at] = at % 2 == 0 ? '\n' : '\r';
    long_lines.push_back(line);
  }
  std::vector<std::pair<std::string_view, std::string_view>> lines = {{"a", "\r\n"}, {"b\nc", "\n"}, {"d\re", "\r\n"},
                                                                      {"f", "\r"},   {"", "\n"},     {"g", "\n"}};
  for (const std::string& line : long_lines) lines.push_back({line, "\r\n"});
  lines.push_back({"h", ""});
  std::string expected;
  std::vector<pc::LineNumber> origins;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(program.TextFileWriteLine(lines[i].first, lines[i].second, 10 + i));
    expected += std::string(lines[i].first) + std::string(lines[i].second);
    origins.push_back(10 + i);
  }
  EXPECT_TRUE(program.TextFileCloseAll());
  EXPECT_EQ(f.fake.written, expected);
  EXPECT_EQ(f.fake.origins, origins);
}

TEST(HostCall, ChangedSinceRead) {
  for (const bool changed : {false, true}) {
    Fixture f;
    f.fake.changed = changed;
    dos::RuntimeServices program(f.m);
    EXPECT_EQ(program.TextFileChanged(), changed);
    EXPECT_EQ(f.Call(hc::kChangedSinceRead, 0).al(), changed ? 1 : 0);
  }
}

TEST(HostCall, SizesAndMemoryCarryAll64Bits) {
  for (const uint64_t value :
       {uint64_t{0}, uint64_t{0xFFFFFFFF}, uint64_t{0x100000000}, uint64_t{0x0123456789ABCDEF}}) {
    Fixture f;
    f.fake.available = value;
    f.fake.length = value ^ 0xFF;
    f.fake.free_memory = static_cast<uint32_t>(value >> 8);
    dos::RuntimeServices program(f.m);
    EXPECT_EQ(program.AvailableMemory(), value);
    EXPECT_EQ(program.TextFileLength(), value ^ 0xFF);
    EXPECT_EQ(program.FreeMemory(), static_cast<uint32_t>(value >> 8));
    const pc::Registers r = f.Call(hc::kAvailableMemory, 8);
    ASSERT_EQ(r.cx, 8);
    const std::string bytes = f.Memory(8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes[i]), (value >> (8 * i)) & 0xFF) << i;
    const pc::Registers free = f.Call(hc::kFreeMemory, 0);
    EXPECT_EQ(free.dx, static_cast<uint16_t>(value >> 24));
    EXPECT_EQ(free.ax, static_cast<uint16_t>(value >> 8));
  }
  Fixture f;
  const pc::Registers r = f.Call(hc::kLength, 7);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::dos_error::kInsufficientMemory);
  EXPECT_EQ(r.cx, 8);
}

TEST(HostCall, TheCommandTailComesWhole) {
  std::string long_tail(70000, 'm');
  long_tail.replace(0, 5, " mem ");
  for (const std::string& tail : {std::string(), std::string(200, 'a'), long_tail}) {
    Fixture f;
    f.fake.command_tail = tail;
    EXPECT_TRUE(dos::HostCalls(f.m).Whole(hc::kCommandTail) == tail) << tail.size();
  }
  Fixture f;
  f.fake.command_tail = long_tail;
  const std::string line = dos::RuntimeServices(f.m).CommandLine();
  EXPECT_EQ(line.size(), long_tail.size() - 1);
  EXPECT_EQ(line.substr(0, 6), "MEM MM");
}

TEST(HostCall, ASearchRecordGivesTheWholeNameAndTheTrueSize) {
  Fixture f;
  f.fake.details = {std::string(200, 'n') + ".description-file", 5'000'000'123};
  dos::SearchRecord record(64, ' ');
  record[0] = static_cast<char>(FakeHost::kKnownSearch);
  record.replace(30, 13, std::string("NNNNNN~1.DES\0", 13));
  dos::DosServices dos(f.m);
  EXPECT_EQ(dos.RecordName(record), f.fake.details.name);
  EXPECT_EQ(dos.RecordSize64(record), 5'000'000'123u);

  // At the machine: the record at the disk transfer address.
  f.m.WriteMemory(0x0800, 0, record.data(), record.size());
  pc::Registers dta;
  dta.set_ah(0x1A);
  dta.ds = 0x0800;
  f.m.Interrupt(0x21, dta);
  pc::Registers r = f.Call(hc::kSearchRecordEntry, 300);
  ASSERT_FALSE(r.carry);
  ASSERT_EQ(r.cx, 8 + f.fake.details.name.size());
  EXPECT_EQ(pc::host_call::Value64(f.Memory(8)), 5'000'000'123u);
  EXPECT_EQ(f.Memory(r.cx - 8, 8), f.fake.details.name);
  r = f.Call(hc::kSearchRecordEntry, 100);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::dos_error::kInsufficientMemory);
  EXPECT_EQ(r.cx, 8 + f.fake.details.name.size());

  // A record the host keeps nothing for: the program takes its own fields.
  record[0] = 0;
  EXPECT_EQ(dos.RecordName(record), "NNNNNN~1.DES");
  record.replace(26, 4, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(dos.RecordSize64(record), 0x04030201u);
  f.m.WriteMemory(0x0800, 0, record.data(), record.size());
  r = f.Call(hc::kSearchRecordEntry, 300);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::dos_error::kNoMoreFiles);
}

TEST(HostCall, AnUnknownFunctionFailsWithError1AndKeepsTheRest) {
  for (const uint8_t function : {uint8_t{0x0F}, uint8_t{0x7F}, uint8_t{0xFF}}) {
    Fixture f;
    pc::Registers r;
    r.set_ah(function);
    r.bx = 0x1111;
    r.cx = 0x2222;
    r.dx = 0x3333;
    r.es = kSegment;
    r.di = 0x10;
    f.m.Interrupt(pc::kHostCallVector, r);
    EXPECT_TRUE(r.carry) << int{function};
    EXPECT_EQ(r.ax, pc::dos_error::kInvalidFunction);
    EXPECT_EQ(r.bx, 0x1111);
    EXPECT_EQ(r.cx, 0x2222);
    EXPECT_EQ(r.dx, 0x3333);
    EXPECT_EQ(r.di, 0x10);
  }
}

}  // namespace
