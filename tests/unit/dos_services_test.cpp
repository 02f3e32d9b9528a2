/*
 * Drives DosServices against a simulated machine whose file system is FakeFiles, which notes the
 * arguments it gets and answers with a result set by the test. A call goes from DosServices
 * through the machine's DOS interrupt to the fake, and the test then compares the Pascal-like
 * outputs (error number, record, text) with what the fake saw. Fixture ties the parts together,
 * and most tests set files.result or files.found before the call. Several tests also look at
 * machine state that a call must leave as it was, namely interrupt vector 24h and the disk
 * transfer address.
 */
#include "dos/dos_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

// A file system that records what DOS handed it and answers as told.
class FakeFiles : public pc::FileSystem {
 public:
  // Fills out on success alone, so a failing search leaves the caller's data alone and the tests
  // can check that the record didn't change.
  pc::DosResult FindFirst(std::string_view pattern, uint8_t mask, pc::FindData& out) override {
    Called(pattern);
    last_mask = mask;
    if (result.ok()) out = found;
    return result;
  }
  pc::DosResult FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) override {
    Called("");
    last_state = state;
    if (result.ok()) out = found;
    return result;
  }
  // Answers just for the entry whose 21 state bytes equal those in found. A record with other
  // state bytes is unknown here, which makes the service fall back to the record's own fields.
  bool FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) override {
    if (!details || state != found.state) return false;
    out = *details;
    return true;
  }
  // The handle is set to 7 even when the result is a failure, so a service that closed after a
  // failed open would show up in closed.
  pc::DosResult Open(std::string_view name, uint8_t access, uint16_t& handle) override {
    Called(name);
    last_access = access;
    handle = 7;
    return result;
  }
  // Doesn't pass through Called: a close neither raises the call count nor replaces last_name, and
  // the test reads it from closed.
  pc::DosResult Close(uint16_t handle) override {
    closed.push_back(handle);
    return {};
  }
  pc::DosResult Delete(std::string_view name) override {
    Called(name);
    return result;
  }
  pc::DosResult GetAttributes(std::string_view name, uint16_t&) override {
    Called(name);
    return result;
  }
  pc::DosResult SetAttributes(std::string_view name, uint16_t attributes) override {
    Called(name);
    last_attributes = attributes;
    return result;
  }
  uint8_t CurrentDrive() override {
    Called("");
    return drive;
  }
  // Drive numbers count from 1 here, with 0 for the current drive, so 26 is Z; CurrentDrive counts
  // from 0, where Z is 25. The number is stored before the check, so a refused drive can still be
  // examined.
  pc::DosResult CurrentDirectory(uint8_t drive_number, std::string& path) override {
    Called("");
    last_drive = drive_number;
    if (drive_number != 0 && drive_number != 26) return {pc::dos_error::kInvalidDrive};
    path = directory;
    return result;
  }

  // Runs the test's hook while the DOS call is still in progress, the one moment at which a
  // temporarily installed vector can be seen.
  void Called(std::string_view name) {
    ++calls;
    last_name = std::string(name);
    if (during_call) during_call();
  }

  pc::DosResult result;
  pc::FindData found;
  std::optional<pc::FindDetails> details;
  uint8_t drive = 25;
  std::string directory;
  std::function<void()> during_call;

  int calls = 0;
  std::string last_name;
  // Access and drive start at 0xFF because 0 is a real value for both; a 0 read later must have
  // come from a call.
  uint8_t last_mask = 0, last_access = 0xFF, last_drive = 0xFF;
  uint16_t last_attributes = 0xFFFF;
  std::array<uint8_t, 21> last_state{};
  std::vector<uint16_t> closed;
};

// Members are built in the order declared: the machine takes a pointer to files, and dos takes the
// machine, so files must come first and dos last.
struct Fixture {
  explicit Fixture(pc::MachineConfig config = quill_test::DefaultTestConfig()) : t(config, &files), dos(t.machine()) {}
  FakeFiles files;
  TestMachine t;
  dos::DosServices dos;
};

// The state bytes run from A0h to B4h, so a shifted or shortened copy shows. DOS packs the time as
// hour, minute and half seconds, so 18 reads as 36 seconds, and the date as years since 1980, so
// 21 reads as 2001. The size has all bits set, which is -1 when read as signed.
pc::FindData SampleFind() {
  pc::FindData d;
  for (int i = 0; i < 21; ++i) d.state[i] = static_cast<uint8_t>(0xA0 + i);
  d.attributes = 0x20;
  d.time = (14 << 11) | (5 << 5) | 18;
  d.date = (21 << 9) | (2 << 5) | 3;
  d.size = 0xFFFFFFFF;
  std::string name = "LONG-NAME.TX";
  std::copy(name.begin(), name.end(), d.name.begin());
  return d;
}

// A record whose conversions read the given date and time words and name field.
dos::SearchRecord RecordWith(uint16_t date, uint16_t time, std::string_view name_field = "") {
  // Uses the DOS find layout: 21 state bytes, the attribute at 21, time at 22, date at 24, size at
  // 26 and the 13-byte name at 30. The bytes not set here stay blank.
  dos::SearchRecord r(64, ' ');
  // Words are stored low byte first: 14:05:36 packs to 70B2h, so byte 22 gets B2h and byte 23 gets
  // 70h.
  r[22] = static_cast<char>(time & 0xFF);
  r[23] = static_cast<char>(time >> 8);
  r[24] = static_cast<char>(date & 0xFF);
  r[25] = static_cast<char>(date >> 8);
  // Clearing all 13 bytes first ends a shorter name with a NUL; a name of 13 characters fills the
  // field and has none.
  r.replace(30, 13, std::string(13, '\0'));
  r.replace(30, name_field.size(), name_field);
  return r;
}

TEST(DeviceErrorGuard, GivesCriticalCodePlus19AndPutsTheVectorBack) {
  struct Case {
    pc::DosResult result;
    int error;
  };
  // With a critical code the error is that code plus 19: 2 gives 21 and 0Ch gives 31. Code 0 still
  // counts as a critical error and gives 19, while a result without one passes its DOS error 5
  // through.
  const Case cases[] = {
      {{pc::dos_error::kAccessDenied}, 5},        {{pc::dos_error::kAccessDenied, 0x02}, 21},  // drive not ready
      {{pc::dos_error::kWriteProtect, 0x00}, 19}, {{pc::dos_error::kAccessDenied, 0x0C}, 31}, {{}, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A handler of the test's own gives the vector a known value, so both the change during the
    // call and the return to it afterwards can be compared.
    auto sentinel = f.t.machine().InstallHandler([](pc::Registers& r) { r.set_al(3); });
    f.t.machine().SetVector(0x24, sentinel.first, sentinel.second);
    bool guard_installed = false;
    f.files.during_call = [&] { guard_installed = f.t.machine().GetVector(0x24) != sentinel; };
    f.files.result = c.result;
    int error = -1;
    f.dos.FileDelete("X", error);
    EXPECT_EQ(error, c.error) << "critical " << c.result.critical;
    EXPECT_TRUE(guard_installed);
    EXPECT_EQ(f.t.machine().GetVector(0x24), sentinel);
  }
}

TEST(DosServices, EmptyNamesGiveErrorTwoWithoutADosCall) {
  Fixture f;
  // The second name has four bytes but starts with a NUL, so it is cut to nothing and must behave
  // like the empty one.
  for (std::string_view name : {std::string_view(""), std::string_view("\0abc", 4)}) {
    int error = 0;
    f.dos.FileDelete(name, error);
    EXPECT_EQ(error, 2);
    dos::SearchRecord record(64, ' ');
    // Set back to 0 so that the 2 expected next can't be left over from FileDelete.
    error = 0;
    f.dos.FindFirst(record, name, 17, error);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(record, std::string(64, ' '));
    EXPECT_EQ(f.dos.FileExists(name), 0);
    f.dos.FileSetAttributes(name, 2);
  }
  EXPECT_EQ(f.files.calls, 0);
}

TEST(DosServices, NamesAreCutAt79BytesAndAtANul) {
  Fixture f;
  int error = 0;
  // 100 characters are cut to 79, while the name of exactly 79 further down passes whole; together
  // they fix the limit from both sides.
  f.dos.FileDelete(std::string(100, 'n'), error);
  EXPECT_EQ(f.files.last_name, std::string(79, 'n'));
  f.dos.FileDelete(std::string_view("ab\0cd", 5), error);
  EXPECT_EQ(f.files.last_name, "ab");
  f.dos.FileDelete(std::string(79, 'm'), error);
  EXPECT_EQ(f.files.last_name, std::string(79, 'm'));
}

TEST(DosServices, FindFillsTheRecordAndPutsTheTransferAddressBack) {
  Fixture f;
  // Function 1Ah sets the transfer address to DS:DX. The search needs that address for its own
  // record, so 1234h:0056h must be back when function 2Fh reads it in ES:BX at the end.
  pc::Registers dta;
  dta.set_ah(0x1A);
  dta.ds = 0x1234;
  dta.dx = 0x0056;
  f.t.machine().Interrupt(0x21, dta);
  f.files.found = SampleFind();
  // 5 shl 30 is 5368709120, more than 32 bits hold. The record itself can give just FFFFFFFFh, so
  // RecordSize64 must take the size from these details.
  f.files.details = pc::FindDetails{"long-name.text", 5ull << 30};

  dos::SearchRecord record(64, ' ');
  int error = -1;
  f.dos.FindFirst(record, "*.*", 17, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(f.files.last_name, "*.*");
  EXPECT_EQ(f.files.last_mask, 17);
  ASSERT_EQ(record.size(), 64u);
  EXPECT_EQ(static_cast<uint8_t>(record[0]), 0xA0);
  EXPECT_EQ(static_cast<uint8_t>(record[21]), 0x20);
  EXPECT_EQ(record.substr(43), std::string(21, ' '));  // DOS writes 43 bytes only
  EXPECT_EQ(f.dos.RecordName(record), "long-name.text");
  EXPECT_EQ(f.dos.RecordSize(record), -1);
  EXPECT_EQ(f.dos.RecordSize64(record), 5ull << 30);
  EXPECT_EQ(f.dos.RecordDate(record), "02-03-2001");
  EXPECT_EQ(f.dos.RecordTime(record), "14:05:36");

  // FindNext hands back the state that FindFirst left; the end leaves the
  // record as it was.
  f.files.result = {pc::dos_error::kNoMoreFiles};
  const dos::SearchRecord before = record;
  f.dos.FindNext(record, error);
  EXPECT_EQ(error, 18);
  EXPECT_EQ(f.files.last_state, SampleFind().state);
  EXPECT_EQ(record, before);

  pc::Registers get;
  get.set_ah(0x2F);
  f.t.machine().Interrupt(0x21, get);
  EXPECT_EQ(get.es, 0x1234);
  EXPECT_EQ(get.bx, 0x0056);
}

// The entry a find call gives with the record: what the record's own calls
// give, from the host where it keeps the entry, else from the record.
TEST(DosServices, AFindCallGivesTheEntryWithTheRecord) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept);
    Fixture f;
    f.files.found = SampleFind();
    if (kept) f.files.details = pc::FindDetails{"long-name.text", 5ull << 30};
    dos::SearchRecord record(64, ' ');
    dos::FoundEntry entry;
    int error = -1;
    f.dos.FindFirst(record, "*.*", 17, error, &entry);
    ASSERT_EQ(error, 0);
    // Asks the record anew, as a caller without an entry would, to have something to hold the
    // directly returned entry against.
    const dos::FoundEntry asked = f.dos.RecordNameAndSize(record);
    EXPECT_EQ(entry.name, kept ? "long-name.text" : asked.name);
    EXPECT_EQ(entry.size, asked.size);
    EXPECT_EQ(std::string(dos::DateText(entry.date).data(), 10), f.dos.RecordDate(record));
    EXPECT_EQ(std::string(dos::TimeText(entry.time).data(), 8), f.dos.RecordTime(record));
    // The next entry takes the same room.
    f.files.found.name = {'B', '.', 'T', 'X', 'T'};
    // Without details the name must now come from the record; the entry still holds the earlier,
    // longer name, which has to be replaced whole.
    f.files.details.reset();
    f.dos.FindNext(record, error, &entry);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(entry.name, "B.TXT");
  }
}

TEST(DosServices, RecordNameFallsBackToTheNameField) {
  Fixture f;  // the host knows none of these records
  EXPECT_EQ(f.dos.RecordName(RecordWith(0, 0, "README.TXT")), "README.TXT");
  EXPECT_EQ(f.dos.RecordName(RecordWith(0, 0, "")), "");
  // Thirteen letters leave no room for a NUL, so reading must stop at the end of the field and not
  // run on into the blanks behind it.
  EXPECT_EQ(f.dos.RecordName(RecordWith(0, 0, "ABCDEFGHIJKLM")), "ABCDEFGHIJKLM");
  // Blanks are characters of the name field: without a NUL all 13 come back untrimmed.
  EXPECT_EQ(f.dos.RecordName(dos::SearchRecord(64, ' ')), std::string(13, ' '));
  EXPECT_EQ(f.dos.RecordSize64(dos::SearchRecord(64, '\xFF')), 0xFFFFFFFFull);
}

TEST(DosServices, RecordDateAndTime) {
  Fixture f;
  struct Case {
    uint16_t date, time;
    const char* date_text;
    const char* time_text;
  };
  // The rows reach the ends of the packed fields: year 0 is 1980 and year 127 is 2107, and 29 half
  // seconds give 58, the last even second.
  const Case cases[] = {
      {(0 << 9) | (7 << 5) | 4, (14 << 11) | (5 << 5) | 18, "07-04-1980", "14:05:36"},
      {(1 << 9) | (7 << 5) | 4, 0, "07-04-1981", "00:00:00"},
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, "12-31-2107", "23:59:58"},
      {(44 << 9) | (1 << 5) | 9, (9 << 11) | (0 << 5) | 1, "01-09-2024", "09:00:02"},
  };
  for (const Case& c : cases) {
    dos::SearchRecord r = RecordWith(c.date, c.time);
    EXPECT_EQ(f.dos.RecordDate(r), c.date_text);
    EXPECT_EQ(f.dos.RecordTime(r), c.time_text);
  }
}

TEST(DosServices, CurrentDirectoryOfADrive) {
  Fixture f;
  struct Case {
    std::string_view drive;
    uint8_t number;
    std::string directory;
    std::string result;
  };
  // DOS reports the path without its leading backslash, so the service adds one, and a root
  // directory becomes a single backslash. The letter works in either case, and a failed call gives
  // an empty text, not a backslash.
  const Case cases[] = {
      {"", 0, "", "\\"},
      {"z", 26, "UTIL\\BIN", "\\UTIL\\BIN"},
      {"Z", 26, std::string(63, 'd'), "\\" + std::string(63, 'd')},
      {"c", 3, "ANY", ""},  // a drive that does not exist
  };
  for (const Case& c : cases) {
    f.files.directory = c.directory;
    EXPECT_EQ(f.dos.GetCurrentDir(c.drive), c.result) << c.drive;
    EXPECT_EQ(f.files.last_drive, c.number);
  }
}

TEST(DosServices, CurrentDriveReplacesTheFirstCharacter) {
  Fixture f;
  std::string drive;
  // An empty string has no first character to replace, so DOS isn't even asked, as the call count
  // of 0 shows.
  f.dos.GetCurrentDrive(drive);
  EXPECT_EQ(drive, "");
  EXPECT_EQ(f.files.calls, 0);
  drive = "?";
  f.dos.GetCurrentDrive(drive);
  EXPECT_EQ(drive, "Z");
  f.files.drive = 2;
  // Drive 2 counts from A as 0 and gives C; the second character must survive.
  drive = "xy";
  f.dos.GetCurrentDrive(drive);
  EXPECT_EQ(drive, "Cy");
}

TEST(DosServices, FileExistsOpensForReadingByDosVersionAndClosesAtOnce) {
  // Access 40h is reading with sharing "deny none", which DOS knows from version 3 on; under
  // version 2 the plain read mode 0 must be passed.
  for (auto [major, access] : {std::pair{5, 0x40}, std::pair{3, 0x40}, std::pair{2, 0x00}}) {
    pc::MachineConfig config = quill_test::DefaultTestConfig();
    config.dos_major = static_cast<uint8_t>(major);
    Fixture f(config);
    EXPECT_EQ(f.dos.FileExists("descript.ion"), -1);
    EXPECT_EQ(f.files.last_access, access);
    EXPECT_EQ(f.files.closed, std::vector<uint16_t>{7});
  }
  Fixture f;
  f.files.result = {pc::dos_error::kFileNotFound};
  EXPECT_EQ(f.dos.FileExists("missing"), 0);
  // A critical error, here drive not ready, must read as "not there" just like a missing file.
  f.files.result = {pc::dos_error::kAccessDenied, 0x02};
  EXPECT_EQ(f.dos.FileExists("not-ready"), 0);
  EXPECT_TRUE(f.files.closed.empty());
}

TEST(DosServices, FileSetAttributesPassesTheByteAndIgnoresFailure) {
  Fixture f;
  f.dos.FileSetAttributes("descript.ion", 2);
  EXPECT_EQ(f.files.last_attributes, 2);
  f.files.result = {pc::dos_error::kFileNotFound};
  f.dos.FileSetAttributes("gone", 0);
  EXPECT_EQ(f.files.last_attributes, 0);
  EXPECT_EQ(f.files.calls, 2);
}

TEST(DosServices, FourDosVersion) {
  struct Case {
    std::optional<pc::FourDosVersion> shell;
    bool zero_vector;
    int major, minor;
  };
  const Case cases[] = {
      {pc::FourDosVersion{8, 0}, false, 8, 0},
      {pc::FourDosVersion{5, 51}, false, 5, 51},
      {std::nullopt, false, 0, 0},
      {pc::FourDosVersion{8, 0}, true, 0, 0},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = quill_test::DefaultTestConfig();
    config.four_dos = c.shell;
    Fixture f(config);
    // The vector is cleared although the configuration names shell 8.0; the service must then
    // report 0.0, since there is no handler to ask.
    if (c.zero_vector) f.t.machine().SetVector(0x2F, 0, 0);
    // Starting at -1 proves that the zeros for "no 4DOS" are written by the call.
    int major = -1, minor = -1;
    f.dos.Get4DosVersion(major, minor);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

}  // namespace
