/*
 * Feeds a KeyDecoder scripted terminal inputs and checks the key codes, mouse reports and
 * handed-back input that result. A test passes Decode a first input and a reader made from a
 * Script, which supplies whatever comes next. What stays in the script's queue counts as a result
 * too, because an input read too many would be a lost key. The paste tests call one decoder again
 * and again, since the state of being inside a paste lives in the decoder between calls.
 */
#include "host/terminal/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace terminal {
namespace {

// Lies above ncurses' KEY_MAX, where keys without a constant of their own get their numbers, so
// the decoder can know it only through its constructor.
constexpr int kCtrlEnd = 600;

// The flag keeps two number ranges apart: in ncurses KEY_UP is 259, which as a character would be
// a letter. Control characters such as 27 count as characters.
TerminalInput Ch(int c) { return {false, c}; }
TerminalInput Key(int code) { return {true, code}; }

// What follows the first input, as the host's reads would see it: an
// input, or nothing when the wait runs out.
struct Script {
  explicit Script(std::deque<std::optional<TerminalInput>> s) : steps(std::move(s)) {}
  // The front is the next input; Reader removes what it hands out, so the size afterwards is the
  // number of inputs left untouched.
  std::deque<std::optional<TerminalInput>> steps;
  int reads = 0;
  std::vector<int> timeouts;
  // The returned function holds a pointer to this Script, so the Script must stay in place and
  // alive for as long as the decoder may read.
  ReadInput Reader() {
    return [this](int timeout_ms) -> std::optional<TerminalInput> {
      // Counted before the empty check, so a read past the end of the script shows up as well.
      ++reads;
      timeouts.push_back(timeout_ms);
      // A script that has run dry behaves like a wait that ran out. An explicit nullopt step does
      // the same but is taken off the queue first.
      if (steps.empty()) return std::nullopt;
      std::optional<TerminalInput> next = steps.front();
      steps.pop_front();
      return next;
    };
  }
};

std::deque<std::optional<TerminalInput>> Chars(const std::string& text) {
  std::deque<std::optional<TerminalInput>> out;
  // Going through unsigned char keeps bytes above 0x7F positive; where char is signed, 0xE9 would
  // otherwise become -23.
  for (unsigned char c : text) out.push_back(Ch(c));
  return out;
}

struct Case {
  const char* name;
  TerminalInput first;
  std::deque<std::optional<TerminalInput>> rest;
  std::vector<uint16_t> codes;
  // The input Decode returns because it read it but it belongs to the next key; the caller has to
  // decode it as a first input.
  std::optional<TerminalInput> carried = std::nullopt;
  size_t left_unread = 0;  // inputs of rest the decoder must not touch
};

// Each case's first input decoded with its rest behind it: the codes, what
// is carried over, what is left unread, and with wait_ms how long every
// wait for a further input lasted.
void ExpectDecoded(KeyDecoder& decoder, const std::vector<Case>& cases, std::optional<int> wait_ms = std::nullopt) {
  for (const Case& c : cases) {
    // The script is fresh for each case while the decoder is shared, so state wrongly kept from
    // one sequence would upset the case after it.
    Script script{c.rest};
    std::vector<uint16_t> codes;
    EXPECT_EQ(decoder.Decode(c.first, script.Reader(), codes), c.carried) << c.name;
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(script.steps.size(), c.left_unread) << c.name;
    if (wait_ms) {
      // A case in which the decoder asked for nothing passes here without a comparison; this
      // checks the length of waits, not their number.
      for (int t : script.timeouts) EXPECT_EQ(t, *wait_ms) << c.name;
    }
  }
}

TEST(KeyDecoder, TranslatesEveryKeyOfTheTable) {
  // A key's code holds the scan code in the high byte and the character in the low one: Ctrl-U is
  // 0x16 and 0x15, together 0x1615. Keys without a character leave the low byte zero, as Up does
  // with 0x4800. Printable characters carry no scan code, so e acute is plain 130, its place in
  // code page 437.
  const std::vector<Case> cases = {
      {"printable", Ch('a'), {}, {0x0061}},
      {"e acute", Ch(0xE9), {}, {130}},
      {"no code page 437 form", Ch(0x20AC), {}, {}},
      {"Enter", Ch(13), {}, {0x1C0D}},
      {"KEY_ENTER", Key(KEY_ENTER), {}, {0x1C0D}},
      {"Backspace as DEL", Ch(127), {}, {0x0E08}},
      {"Backspace as ^H", Ch(8), {}, {0x0E08}},
      {"KEY_BACKSPACE", Key(KEY_BACKSPACE), {}, {0x0E08}},
      {"Tab", Ch(9), {}, {0x0F09}},
      {"Ctrl-U", Ch(21), {}, {0x1615}},
      {"Ctrl-C", Ch(3), {}, {0x2E03}},
      {"Ctrl-Z", Ch(26), {}, {0x2C1A}},
      {"NUL", Ch(0), {}, {}},
      {"Up", Key(KEY_UP), {}, {0x4800}},
      {"Down", Key(KEY_DOWN), {}, {0x5000}},
      {"Left", Key(KEY_LEFT), {}, {0x4B00}},
      {"Right", Key(KEY_RIGHT), {}, {0x4D00}},
      {"Home", Key(KEY_HOME), {}, {0x4700}},
      {"Home as Find", Key(KEY_FIND), {}, {0x4700}},
      {"End", Key(KEY_END), {}, {0x4F00}},
      {"End as Select", Key(KEY_SELECT), {}, {0x4F00}},
      {"Delete", Key(KEY_DC), {}, {0x5300}},
      {"Insert", Key(KEY_IC), {}, {kBiosInsert}},
      {"F1", Key(KEY_F(1)), {}, {0x3B00}},
      {"Ctrl-End", Key(kCtrlEnd), {}, {0x7500}},
      {"F2", Key(KEY_F(2)), {}, {0x3C00}},
      {"F10", Key(KEY_F(10)), {}, {0x4400}},
      {"F11", Key(KEY_F(11)), {}, {}},
      {"unknown code", Key(KEY_MAX + 7), {}, {}},
  };
  KeyDecoder decoder({kCtrlEnd});
  for (const Case& c : cases) {
    Script script{c.rest};
    std::vector<uint16_t> codes;
    EXPECT_EQ(decoder.Decode(c.first, script.Reader(), codes), std::nullopt) << c.name;
    EXPECT_EQ(codes, c.codes) << c.name;
    // None of these inputs can begin a sequence, so asking for more would only delay the key by a
    // wait.
    EXPECT_EQ(script.reads, 0) << c.name;
  }
}

// Typed characters become codes of the run's display page; one that the
// page or the file's encoding cannot hold is refused, never typed.
TEST(KeyDecoder, TypedCharactersInTheRunsCodePages) {
  // The code comes from the display page, while the file's page only decides whether the character
  // is accepted: U+0436 with file page 1251 still gives 0xA6, its place in 866.
  struct Case {
    const char* name;
    int display;
    int file;  // 0: UTF-8
    int typed;
    uint16_t code;
  } cases[] = {
      {"Cyrillic into 866", 866, 866, 0x043F, 0xAF},
      {"Cyrillic into 1251", 866, 1251, 0x0436, 0xA6},
      {"Cyrillic into UTF-8", 866, 0, 0x0416, 0x86},
      {"a line graphic 1251 lacks", 866, 1251, 0x256C, kRefusedCharacter},
      {"the euro sign 866 lacks", 866, 866, 0x20AC, kRefusedCharacter},
      {"Polish into 852", 852, 1250, 0x0105, 0xA5},
      {"ASCII anywhere", 852, 1250, 'q', 'q'},
      {"CJK", 437, 0, 0x6C49, kRefusedCharacter},
      {"controls stay keys", 866, 1251, 21, 0x1615},
  };
  for (const Case& c : cases) {
    // Sharing an empty owner makes a shared_ptr that points at the page without owning it, so
    // nothing is deleted when it goes.
    auto display = std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(c.display));
    pc::TextEncoding encoding(display, pc::TextCoding{c.file ? pc::CodePage::Standard(c.file) : nullptr});
    // The decoder gets the encoding by address, so the encoding is declared first and outlives it.
    KeyDecoder decoder({}, &encoding);
    Script script{{}};
    std::vector<uint16_t> codes;
    decoder.Decode(Ch(c.typed), script.Reader(), codes);
    EXPECT_EQ(codes, std::vector<uint16_t>{c.code}) << c.name;
  }
}

TEST(KeyDecoder, EscapeIsAltWithALetterAndEscAloneAfterTheWait) {
  // A letter after Esc gives its scan code with a zero low byte, in either case: x and X are both
  // 0x2D00. O needs one more read, since it also starts the SS3 sequences, and is Alt-O only when
  // nothing follows. A second Esc, a mouse report or a resize is handed back, so that it is not
  // lost with the first Esc.
  std::vector<Case> cases = {
      {"Esc alone", Ch(27), {std::nullopt}, {0x011B}},
      {"Alt-x", Ch(27), Chars("x"), {0x2D00}},
      {"Alt-X", Ch(27), Chars("X"), {0x2D00}},
      {"Alt-r", Ch(27), Chars("r"), {0x1300}},
      {"Alt-a", Ch(27), Chars("a"), {0x1E00}},
      {"Alt-O alone", Ch(27), Chars("O"), {0x1800}},
      {"Alt-x, then a key", Ch(27), Chars("xy"), {0x2D00}, std::nullopt, 1},
      {"Alt with a digit", Ch(27), Chars("1"), {}},
      {"Alt with a function key", Ch(27), {Key(KEY_UP)}, {}},
      {"Esc Esc", Ch(27), Chars("\x1b"), {0x011B}, Ch(27)},
      {"Esc, then a mouse report", Ch(27), {Key(KEY_MOUSE)}, {0x011B}, Key(KEY_MOUSE)},
      {"Esc, then a resize", Ch(27), {Key(KEY_RESIZE)}, {0x011B}, Key(KEY_RESIZE)},
  };
  KeyDecoder decoder;
  ExpectDecoded(decoder, cases, KeyDecoder::kAltWaitMs);
}

TEST(KeyDecoder, AReaderThatWaitedForTheAltLetterIsNotWaitedOnAgain) {
  std::vector<Case> cases = {
      {"Esc alone", Ch(27), {std::nullopt}, {0x011B}},
      {"Alt-x", Ch(27), Chars("x"), {0x2D00}},
      {"Alt-x, then a key", Ch(27), Chars("xy"), {0x2D00}, std::nullopt, 1},
      {"Esc Esc", Ch(27), Chars("\x1b"), {0x011B}, Ch(27)},
  };
  KeyDecoder decoder;
  // With a wait of zero the outcomes must stay the same as with the full wait; only the timeout
  // passed to the reader changes.
  decoder.set_escape_wait(0);
  ExpectDecoded(decoder, cases, 0);
}

TEST(KeyDecoder, SequencesNcursesDidNotKnowAreSwallowedWhole) {
  // A sequence ends at its final byte, so in "[2;3Hz" the H is taken and the z stays unread. X10
  // reports are the exception: three more bytes follow the M and must go with it. An input that
  // cannot belong to the sequence breaks it off and is handed back as a key of its own.
  std::vector<Case> cases = {
      {"F5", Ch(27), Chars("[15~"), {}},
      {"Ctrl-Up", Ch(27), Chars("[1;5A"), {}},
      {"SGR mouse report", Ch(27), Chars("[<0;10;5M"), {}},
      {"X10 mouse report", Ch(27), Chars("[M !!"), {}},
      {"SS3 keypad", Ch(27), Chars("Oj"), {}},
      {"cut off", Ch(27), Chars("[12"), {}},
      {"swallowed up to the final, no further", Ch(27), Chars("[2;3Hz"), {}, std::nullopt, 1},
      {"broken by a character", Ch(27), {Ch('['), Ch('1'), Ch(0xE9)}, {}, Ch(0xE9)},
      {"broken by a key", Ch(27), {Ch('['), Key(KEY_UP)}, {}, Key(KEY_UP)},
  };
  KeyDecoder decoder;
  ExpectDecoded(decoder, cases);
}

// However long a sequence's parameters run, and whatever a terminal's
// string report holds, none of it becomes typed text.
TEST(KeyDecoder, LongSequencesAndStringReportsAreSwallowedWhole) {
  // The x behind a finished sequence must remain unread, which shows that swallowing stops at the
  // terminator. ST is two bytes, Esc and a backslash, and both have to go.
  struct Case {
    const char* name;
    std::string rest;
    size_t left_unread;
  } cases[] = {
      {"1000 parameter bytes", "[" + std::string(1000, '1') + "~x", 1},
      {"colour report ended by BEL", "]11;rgb:0000/0000/0000\ax", 1},
      {"colour report ended by ST", "]11;rgb:0000/0000/0000\x1b\\x", 1},
      {"report cut off", "]11;rgb", 0},
  };
  for (const Case& c : cases) {
    Script script{Chars(c.rest)};
    std::vector<uint16_t> codes;
    // A new decoder for each case keeps a report that was cut off from affecting the next one.
    EXPECT_EQ(KeyDecoder().Decode(Ch(27), script.Reader(), codes), std::nullopt) << c.name;
    EXPECT_TRUE(codes.empty()) << c.name;
    EXPECT_EQ(script.steps.size(), c.left_unread) << c.name;
  }
}

// Mouse reports in both forms, as the terminal sends them with button,
// drag and any-motion tracking: presses, releases, and the buttons that
// motion reports say are held.
TEST(KeyDecoder, MouseReportsInBothForms) {
  auto report = [](int column, int row, uint16_t pressed, uint16_t released, int held) {
    MouseReport r;
    r.column = column;
    r.row = row;
    r.pressed = pressed;
    r.released = released;
    r.held = held;
    return r;
  };
  // Positions come out counted from zero: SGR sends them as decimals from 1, so 10;5 is column 9,
  // row 4, and X10 adds 32 to that, so '!' (33) is 0 and '+' (43) is 10. Bit 0 of the masks is the
  // left button and bit 1 the right. An X10 release does not name its button, so both are
  // released. Held is -1 unless the report is about motion.
  struct MouseCase {
    const char* name;
    std::string rest;
    std::vector<MouseReport> reports;
  } cases[] = {
      {"SGR left press", "[<0;10;5M", {report(9, 4, 1, 0, -1)}},
      {"SGR left release", "[<0;10;5m", {report(9, 4, 0, 1, -1)}},
      {"SGR right press", "[<2;80;25M", {report(79, 24, 2, 0, -1)}},
      {"SGR middle press is no PC button", "[<1;3;3M", {report(2, 2, 0, 0, -1)}},
      {"SGR hover", "[<35;20;16M", {report(19, 15, 0, 0, 0)}},
      {"SGR drag with the left button", "[<32;20;16M", {report(19, 15, 0, 0, 1)}},
      {"SGR wheel", "[<64;5;6M", {report(4, 5, 0, 0, -1)}},
      {"SGR with modifiers", "[<16;1;1M", {report(0, 0, 1, 0, -1)}},
      {"SGR broken", "[<0;10M", {}},
      {"X10 left press", "[M !!", {report(0, 0, 1, 0, -1)}},
      {"X10 release", "[M#!!", {report(0, 0, 0, 3, -1)}},
      {"X10 hover", "[MC++", {report(10, 10, 0, 0, 0)}},
  };
  KeyDecoder decoder;
  for (const MouseCase& c : cases) {
    Script script{Chars(c.rest)};
    std::vector<uint16_t> codes;
    std::vector<MouseReport> reports;
    EXPECT_EQ(decoder.Decode(Ch(27), script.Reader(), codes, &reports), std::nullopt) << c.name;
    EXPECT_TRUE(codes.empty()) << c.name;
    EXPECT_EQ(reports, c.reports) << c.name;
    // The malformed report is consumed to its end as well, although it yields no report.
    EXPECT_TRUE(script.steps.empty()) << c.name;
  }
}

TEST(KeyDecoder, LetterScanCodes) {
  EXPECT_EQ(LetterScanCode('x'), 0x2D);
  EXPECT_EQ(LetterScanCode('R'), 0x13);
  EXPECT_EQ(LetterScanCode('q'), 0x10);
  EXPECT_EQ(LetterScanCode('m'), 0x32);
  // Zero stands for anything that is not a letter.
  EXPECT_EQ(LetterScanCode('1'), 0);
}

// A bracketed paste, decoded input by input as the host reads it: text for
// the field between its marks, whatever its bytes.
TEST(KeyDecoder, ABracketedPasteIsTextForTheField) {
  // A line break in a paste is 0x240A, distinct from the 0x1C0D of Enter. CR LF arrives in two
  // separate Decode calls, so the decoder has to remember the CR to count the pair once.
  struct PasteCase {
    const char* name;
    std::string bytes;  // after the start mark
    std::vector<uint16_t> codes;
    bool still_pasting = false;
  } cases[] = {
      {"letters", "ab\x1b[201~", {'a', 'b'}},
      {"CR, LF and CR LF: one line break each", "a\rb\nc\r\nd\x1b[201~", {'a', 0x240A, 'b', 0x240A, 'c', 0x240A, 'd'}},
      {"a tab is a blank, other controls nothing", "a\tb\x01\x7f\x1b[201~", {'a', ' ', 'b'}},
      {"Esc of the text: dropped, what follows typed", "\x1bx\x1b[2y\x1b[201~", {'x', '[', '2', 'y'}},
      {"no end yet: still pasting", "a\rb", {'a', 0x240A, 'b'}, true},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::deque<std::optional<TerminalInput>> input = Chars("[200~" + c.bytes);
    std::vector<uint16_t> codes;
    Script start{input};
    // This call may take the start mark only; the pasted bytes must still be in the script for the
    // loop below.
    ASSERT_EQ(decoder.Decode(Ch(27), start.Reader(), codes), std::nullopt);
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(decoder.in_paste());
    // Each further input as the host's loop hands it over.
    Script rest{start.steps};
    while (!rest.steps.empty()) {
      TerminalInput next = *rest.steps.front();
      rest.steps.pop_front();
      std::optional<TerminalInput> carried = decoder.Decode(next, rest.Reader(), codes);
      // Goes back to the front, so it is decoded next and the text keeps its order.
      if (carried) rest.steps.push_front(carried);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(decoder.in_paste(), c.still_pasting);
  }
  // After the end, Enter is Enter again.
  KeyDecoder decoder;
  Script paste{Chars("[200~x\x1b[201~")};
  std::vector<uint16_t> codes;
  decoder.Decode(Ch(27), paste.Reader(), codes);
  while (!paste.steps.empty()) {
    TerminalInput next = *paste.steps.front();
    paste.steps.pop_front();
    decoder.Decode(next, paste.Reader(), codes);
  }
  Script none{{}};
  // Drops the pasted x, so that only the code of Enter is compared.
  codes.clear();
  decoder.Decode(Ch(13), none.Reader(), codes);
  EXPECT_EQ(codes, std::vector<uint16_t>{0x1C0D});
}

}  // namespace
}  // namespace terminal
