/*
 * Exercises the DOS runtime services against a test machine. Each case sets up or reads the fake
 * host's state, wraps the machine in a fresh services object, and checks either the returned value
 * or what changed in the machine, such as an interrupt vector.
 */
#include "dos/runtime_services.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

TEST(RuntimeServices, CommandLine) {
  struct Case {
    std::string tail, line;
  };
  // A carriage return or NUL ends the line, and inner blanks stay. The NUL case passes its length,
  // 5, since the literal alone would stop at "ab".
  const Case cases[] = {
      {"", ""},
      {"   mem", "MEM"},
      {" Mem x", "MEM X"},
      {"mem\rjunk", "MEM"},
      {std::string("ab\0cd", 5), "AB"},
      {"\tmem", "\tMEM"},              // only blanks are skipped
      {"caf\x82 ~z{", "CAF\x82 ~Z{"},  // only a..z change
      {"     ", ""},
  };
  for (const Case& c : cases) {
    TestMachine t;
    t.null_files.command_tail = c.tail;
    dos::RuntimeServices host(t.machine());
    EXPECT_EQ(host.CommandLine(), c.line) << c.tail;
  }
}

TEST(RuntimeServices, ExitProgramEndsWithTheLowByteOfTheCode) {
  TestMachine t;
  dos::RuntimeServices host(t.machine());
  // The exit arrives as an exception, so reaching FAIL means the call came back. 0x1FF keeps only
  // its low byte, 0xFF.
  try {
    host.ExitProgram(0x1FF);
    FAIL() << "ExitProgram returned";
  } catch (const pc::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0xFF);
  }
}

TEST(RuntimeServices, BellVectorsAndBreak) {
  TestMachine t;
  dos::RuntimeServices host(t.machine());
  host.ConsoleBell();
  EXPECT_EQ(t.host.bells, 1);
  EXPECT_EQ(host.InterruptVector(0x21), t.machine().GetVector(0x21));
  EXPECT_EQ(host.InterruptVector(0x33), (std::pair<uint16_t, uint16_t>{0, 0}));

  const auto dos_break = t.machine().GetVector(0x23);
  host.IgnoreBreak();
  const auto ignoring = t.machine().GetVector(0x23);
  EXPECT_NE(ignoring, dos_break);
  // 0xCF is IRET: the handler returns at once, so AX and carry must survive the interrupt below.
  EXPECT_EQ(t.machine().Peek(ignoring.first, ignoring.second), 0xCF);
  pc::Registers r;
  r.ax = 0x1234;
  r.carry = true;
  t.machine().Interrupt(0x23, r);
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_TRUE(r.carry);
  // A second call must keep the same handler address.
  host.IgnoreBreak();
  EXPECT_EQ(t.machine().GetVector(0x23), ignoring);
}

TEST(RuntimeServices, TextFilesAndMemoryComeFromTheHost) {
  TestMachine t;
  t.null_files.free_memory = 123456;
  dos::RuntimeServices host(t.machine());
  EXPECT_EQ(host.FreeMemory(), 123456u);
  std::string reason;
  EXPECT_FALSE(host.TextFileOpen("descript.ion", dos::TextFileMode::kRead, &reason));
  EXPECT_EQ(reason, "no such file");
  EXPECT_FALSE(host.TextFileOpen("descript.ion", dos::TextFileMode::kWrite, &reason));
  EXPECT_EQ(reason, "read-only");
  // Both opens failed, so these run with no file open.
  EXPECT_TRUE(host.TextFileAtEnd());
  EXPECT_EQ(host.TextFileLength(), 0u);
  EXPECT_TRUE(host.TextFileCloseAll());
}

}  // namespace
