// The machine's DOS: INT 21h over the host's file system, and the
// multiplex interrupt's answers (INT 2Fh: 4DOS, Windows).
#include <algorithm>
#include <cstring>
#include <string>

#include "pc/bios_data.h"
#include "pc/machine.h"

namespace pc {

// --- INT 2Fh ----------------------------------------------------------------

void Machine::Multiplex(Registers& r) {
  // A program learns that 4DOS is there by the change of AX to 44DDh. With no version configured
  // AX stays D44Dh. Version 8.0 is answered as BX 0008h, the major number in BL.
  if (r.ax == 0xD44D && r.bx == 0) {
    if (config_.four_dos) {
      r.ax = 0x44DD;
      r.set_bl(config_.four_dos->major);
      r.set_bh(config_.four_dos->minor);
    }
    return;
  }
  if (r.ax == 0x1600) {
    r.set_al(0x00);  // Windows in enhanced mode is not running
    return;
  }
}

// --- INT 21h ----------------------------------------------------------------

std::string Machine::ReadAsciiz(uint16_t segment, uint16_t offset, size_t max) const {
  std::string s;
  for (size_t i = 0; i < max; ++i) {
    // The cast wraps the offset within the segment, so a string that starts at FFFFh goes on at
    // 0000h. A string with no zero byte in the first max bytes is cut there without an error.
    uint8_t c = Peek(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Turns a file system result into the carry flag and AX. A critical error is first put to the
// program's INT 24h handler, whose answer in AL decides between going on and failing.
void Machine::DosCall(DosResult result, Registers& r) {
  if (result.critical >= 0) {
    // The handler gets registers of its own, so the caller's are not disturbed. AL starts at 0:
    // with no handler installed it stays 0, and the error counts as ignored.
    Registers e;
    e.set_ah(0x00);
    e.di = static_cast<uint16_t>(result.critical);
    Interrupt(0x24, e);
    if (e.al() == 0) {  // ignore: DOS goes on as though the call had worked
      r.carry = false;
      return;
    }
    r.carry = true;
    r.ax = dos_error::kFailOnInt24;
    return;
  }
  r.carry = result.error != 0;
  // AX is written only on failure. On success it keeps its value, and callers put their own result
  // in afterwards.
  if (r.carry) r.ax = result.error;
}

namespace {

// The find record at segment:offset, written in one block.
void StoreFindData(Machine& m, uint16_t segment, uint16_t offset, const FindData& d) {
  namespace fr = find_record;
  std::array<char, fr::kLength> record;
  // Words go in low byte first, as the PC keeps them: 1234h is stored as 34h, 12h.
  auto put_word = [&record](size_t at, uint16_t value) {
    record[at] = static_cast<char>(value & 0xFF);
    record[at + 1] = static_cast<char>(value >> 8);
  };
  std::memcpy(record.data() + fr::kState, d.state.data(), fr::kStateSize);
  record[fr::kAttributes] = static_cast<char>(d.attributes);
  put_word(fr::kTime, d.time);
  put_word(fr::kDate, d.date);
  // The size takes two words, the low one first: 12345h is stored as 2345h, then 0001h.
  put_word(fr::kSize, d.size & 0xFFFF);
  put_word(fr::kSize + 2, d.size >> 16);
  std::memcpy(record.data() + fr::kName, d.name.data(), fr::kNameSize);
  m.WriteMemory(segment, offset, record.data(), record.size());
}

}  // namespace

// Picks the function by AH. The file functions share one order: DosCall reports the outcome first,
// then the results are written if the call succeeded, so a failure leaves the program's output
// buffers as they were.
void Machine::Dos(Registers& r) {
  switch (r.ah()) {
    case 0x02:
      if (r.dl() == 7) host_.ConsoleBell();
      r.set_al(r.dl());
      break;
    case 0x19: r.set_al(files_.CurrentDrive()); break;
    case 0x1A:
      // Functions 4Eh and 4Fh write their find records here, so the program sets this address
      // before it searches.
      dta_segment_ = r.ds;
      dta_offset_ = r.dx;
      break;
    case 0x25: SetVector(r.al(), r.ds, r.dx); break;
    case 0x2B:
      r.set_al(0xFF);  // the date is not set from here (and no DESQview answers)
      break;
    case 0x2F:
      r.es = dta_segment_;
      r.bx = dta_offset_;
      break;
    case 0x30:
      r.set_al(config_.dos_major);
      r.set_ah(config_.dos_minor);
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x35: {
      auto [segment, offset] = GetVector(r.al());
      r.es = segment;
      r.bx = offset;
      break;
    }
    case 0x3D: {
      uint16_t handle = 0;
      DosResult result = files_.Open(ReadAsciiz(r.ds, r.dx, 128), r.al(), handle);
      DosCall(result, r);
      // This must follow DosCall, which reports only errors in AX.
      if (result.ok()) r.ax = handle;
      break;
    }
    case 0x3E: DosCall(files_.Close(r.bx), r); break;
    case 0x41: DosCall(files_.Delete(ReadAsciiz(r.ds, r.dx, 128)), r); break;
    case 0x43: {
      std::string name = ReadAsciiz(r.ds, r.dx, 128);
      if (r.al() == 0x00) {
        uint16_t attributes = 0;
        DosResult result = files_.GetAttributes(name, attributes);
        DosCall(result, r);
        if (result.ok()) r.cx = attributes;
      } else {
        DosCall(files_.SetAttributes(name, r.cx), r);
      }
      break;
    }
    case 0x47: {
      std::string path;
      DosResult result = files_.CurrentDirectory(r.dl(), path);
      DosCall(result, r);
      if (result.ok()) {
        // With the zero byte after it the path fills at most 64 bytes, the size of the buffer a
        // DOS program provides for this call.
        path.resize(std::min<size_t>(path.size(), 63));
        for (size_t i = 0; i < path.size(); ++i) Poke(r.ds, r.si + i, static_cast<uint8_t>(path[i]));
        Poke(r.ds, r.si + path.size(), 0);
      }
      break;
    }
    case 0x4C: throw ProgramExit{r.al()};
    case 0x4E: {
      FindData data;
      DosResult result = files_.FindFirst(ReadAsciiz(r.ds, r.dx, 128), r.cl(), data);
      DosCall(result, r);
      if (result.ok()) StoreFindData(*this, dta_segment_, dta_offset_, data);
      break;
    }
    case 0x4F: {
      std::array<uint8_t, find_record::kStateSize> state;
      // The search goes on from the state that the last find left in the record at the transfer
      // address. The program must therefore leave those bytes alone, and keep the address on that
      // record, between calls.
      ReadMemory(dta_segment_, static_cast<uint16_t>(dta_offset_ + find_record::kState),
                 reinterpret_cast<char*>(state.data()), state.size());
      FindData data;
      DosResult result = files_.FindNext(state, data);
      DosCall(result, r);
      if (result.ok()) StoreFindData(*this, dta_segment_, dta_offset_, data);
      break;
    }
    default:
      r.carry = true;
      r.ax = dos_error::kInvalidFunction;
      break;
  }
}

}  // namespace pc
