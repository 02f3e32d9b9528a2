/*
 * Checks how the POSIX host turns its surroundings into values for the emulated machine: program
 * arguments into a command tail, meminfo text into a byte count, and a setting into a 4DOS
 * version. The two parsers take their text as an argument, so tables can feed them malformed
 * input; the free memory and environment tests use the live system instead.
 */
#include "host/posix/posix_services.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/posix/four_dos_setting.h"

namespace {

TEST(PosixServices, CommandTailJoinsTheArgumentsWithSingleBlanks) {
  EXPECT_EQ(posix::PosixServices({}).CommandTail(), "");
  EXPECT_EQ(posix::PosixServices({"mem"}).CommandTail(), "mem");
  // Nothing is quoted or dropped: the empty middle argument still gets its separators, which
  // leaves two blanks before "c".
  EXPECT_EQ(posix::PosixServices({"a b", "", "c"}).CommandTail(), "a b  c");
  char program[] = "quill", word[] = "MEM", other[] = "x";
  // Laid out as main receives it: the count of 3 leaves out the closing null, and the program's
  // name stays out of the tail.
  char* argv[] = {program, word, other, nullptr};
  EXPECT_EQ(posix::PosixServices(3, argv).CommandTail(), "MEM x");
}

TEST(PosixServices, MemAvailableFromMeminfo) {
  // Results are in bytes, so 8000000 kB becomes 8000000 * 1024. Zero is a valid amount, while a
  // missing field, a longer field name, a word or a number beyond 64 bits gives nullopt.
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {"MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n", 8000000ull * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemTotal: 5 kB\n", std::nullopt},
      {"XMemAvailable: 5 kB\n", std::nullopt},
      {"MemAvailable: lots\n", std::nullopt},
      {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(posix::MemAvailableFromMeminfo(text), bytes) << text;
}

TEST(PosixServices, FreeMemoryIsWhatTheKernelOffers) { EXPECT_GT(posix::PosixServices({}).FreeMemory(), 0u); }

TEST(FourDosSetting, VersionsAndWhatIsNoVersion) {
  struct Case {
    const char* value;
    std::optional<std::pair<int, int>> version;
  };
  // A null value, meaning unset, gives 8.0, but an empty string is no version. A single minor
  // digit counts tens: "5.5" is 5.50, while "5.05" has minor 5.
  const Case cases[] = {
      {nullptr, std::pair{8, 0}}, {"5.51", std::pair{5, 51}}, {"6.0", std::pair{6, 0}},  {"6", std::pair{6, 0}},
      {"8.00", std::pair{8, 0}},  {"5.5", std::pair{5, 50}},  {"5.05", std::pair{5, 5}}, {"255.99", std::pair{255, 99}},
      {"0", std::nullopt},        {"", std::nullopt},         {"0.5", std::nullopt},     {"256", std::nullopt},
      {"-5", std::nullopt},       {"abc", std::nullopt},      {"5.51x", std::nullopt},   {"5.", std::nullopt},
      {".5", std::nullopt},       {"5.512", std::nullopt},    {" 5.51", std::nullopt},   {"5,51", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<pc::FourDosVersion> v = posix::FourDosVersionFromSetting(c.value);
    // This must stop the test on a mismatch, because the checks below dereference c.version
    // whenever v is set.
    ASSERT_EQ(v.has_value(), c.version.has_value()) << (c.value ? c.value : "(unset)");
    if (v) {
      EXPECT_EQ(v->major, c.version->first) << c.value;
      EXPECT_EQ(v->minor, c.version->second) << c.value;
    }
  }
}

TEST(FourDosSetting, ReadFromTheEnvironment) {
  setenv("QUILL_4DOS_VERSION", "6.02", 1);
  std::optional<pc::FourDosVersion> v = posix::FourDosVersionFromEnvironment();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 6);
  EXPECT_EQ(v->minor, 2);
  // With the variable gone, the default major version 8 must come back.
  unsetenv("QUILL_4DOS_VERSION");
  v = posix::FourDosVersionFromEnvironment();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 8);
}

}  // namespace
