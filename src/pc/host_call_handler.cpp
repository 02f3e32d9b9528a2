#include "pc/host_call_handler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/machine.h"
#include "pc/whole_lines.h"

namespace pc {

using namespace host_call;

void HostCallHandler::Serve(Registers& r) {
  r.carry = false;
  auto done = [&](const IoStatus& status) {
    if (!status) Fail(r, kFailedWithReason, status.reason());
  };
  switch (r.ah()) {
    case kOpenRead:
      line_pending_ = in_line_ = false;
      end_mark_ = {};
      done(text_files_.OpenRead(Taken(r)));
      break;
    case kOpenWrite:
      done(text_files_.OpenWrite(Taken(r)));
      if (!r.carry) text_files_.SetNewFileAttributes(r.al());
      break;
    case kLength: Give(r, Bytes64(text_files_.Length())); break;
    case kReadLines: ReadLines(r); break;
    case kReadStatus: done(text_files_.ReadStatus()); break;
    case kEndMarkAndAfter:
      GiveStream(r, end_mark_, [](HostCallHandler& call) { return call.text_files_.EndMarkAndAfter(); });
      break;
    case kWriteLines: WriteLines(r); break;
    case kCloseAll:
      line_pending_ = in_line_ = false;
      std::string().swap(line_);
      std::string().swap(taken_);
      end_mark_ = {};
      done(text_files_.CloseAll());
      break;
    case kChangedSinceRead:
      r.set_al((text_files_.ChangedSinceRead() ? kChangedByAnother : 0) |
               (text_files_.LeftChanged() ? kLeftChanged : 0));
      break;
    case kCommandTail:
      GiveStream(r, command_tail_, [](HostCallHandler& call) { return call.services_.CommandTail(); });
      break;
    case kFreeMemory: {
      const uint32_t free = services_.FreeMemory();
      r.ax = static_cast<uint16_t>(free & 0xFFFF);
      r.dx = static_cast<uint16_t>(free >> 16);
      break;
    }
    case kAvailableMemory: Give(r, Bytes64(services_.AvailableMemory())); break;
    case kSearchRecordEntry: SearchRecordEntry(r); break;
    default: Fail(r, dos_error::kInvalidFunction); break;
  }
}

void HostCallHandler::ReadLines(Registers& r) {
  const size_t room = r.cx;
  if (room < kRecordHeader + 1) {
    Fail(r, dos_error::kInsufficientMemory);
    r.cx = kRecordHeader + 1;
    return;
  }
  size_t used = 0;
  uint16_t records = 0;
  auto put = [&](uint8_t flags, std::string_view bytes) {
    // Only a line given on its own can hold a line break: whole lines come
    // as the file has them.
    if (std::memchr(bytes.data(), kLineBreakCode, bytes.size()) != nullptr) flags |= kHoldsBreaks;
    char header[kRecordHeader];
    PutHeader({flags, line_number_, static_cast<uint16_t>(bytes.size())}, header);
    machine_.WriteMemory(r.es, static_cast<uint16_t>(r.di + used), header, kRecordHeader);
    machine_.WriteMemory(r.es, static_cast<uint16_t>(r.di + used + kRecordHeader), bytes.data(), bytes.size());
    used += kRecordHeader + bytes.size();
    ++records;
  };
  uint8_t* const plain = machine_.PlainMemory(r.es, r.di, room);
  for (;;) {
    if (!line_pending_ && !in_line_ && plain) {
      // Whole lines as a block where the text files give them so: each
      // line's record goes straight into the buffer.
      const LineNumber first = text_files_.NextLineNumber();
      const WholeLines lines = text_files_.PeekWholeLines();
      size_t at = 0, taken = 0;
      // Where the text files give each line's end, the bytes are not looked
      // through again.
      const auto fits = [&](size_t length) { return kRecordHeader + length <= room - used; };
      const auto put_line = [&](const char* text, size_t length, uint8_t end) {
        char* record = reinterpret_cast<char*>(plain + used);
        PutHeader({end, first + taken, static_cast<uint16_t>(length)}, record);
        std::memcpy(record + kRecordHeader, text, length);
        used += kRecordHeader + length;
        ++records;
        ++taken;
      };
      if (lines.ends != nullptr) {
        const char* const base = lines.bytes.data() - lines.origin;
        for (size_t i = 0; i < lines.count; ++i) {
          const uint32_t end = lines.ends[i];
          const size_t from = lines.origin + at, length = WholeLines::EndAt(end) - from;
          if (!fits(length)) break;
          put_line(base + from, length, WholeLines::EndCodeOf(end));
          at = WholeLines::After(end) - lines.origin;
        }
      } else {
        std::string_view text, end;
        for (size_t next = 0; NextWholeLine(lines.bytes, next, text, end) && fits(text.size()); at = next)
          put_line(text.data(), text.size(), EndCode(end));
      }
      text_files_.SkipLines(at, taken);
      // A line the buffer has no room for waits for the next call, unless
      // it is longer than the buffer: it then comes in pieces below.
      if (at < lines.bytes.size() && records > 0) break;
      if (at > 0 && at == lines.bytes.size()) continue;
    }
    if (!line_pending_) {
      if (!in_line_ && text_files_.AtEnd()) break;
      // A line comes in the pieces the text files give, each sent on as it
      // comes: a long line is never held whole here.
      if (!in_line_) line_number_ = text_files_.NextLineNumber();
      line_more_ = text_files_.ReadPieceInto(line_);
      line_end_ = line_more_ ? kEndNone : EndCode(text_files_.LastLineEnd());
      line_given_ = 0;
      line_pending_ = true;
    }
    const std::string_view rest = std::string_view(line_).substr(line_given_);
    const size_t space = room - used;
    if (kRecordHeader + rest.size() <= space) {
      put(line_more_ ? kContinues : line_end_, rest);
      line_pending_ = false;
      in_line_ = line_more_;
      continue;
    }
    // Whole lines go together; only a line longer than the whole buffer
    // comes in pieces, and a line begun fills the buffer.
    if ((records == 0 || in_line_) && space > kRecordHeader) {
      const size_t piece = space - kRecordHeader;
      put(kContinues, rest.substr(0, piece));
      line_given_ += piece;
      in_line_ = true;
    }
    break;
  }
  r.cx = static_cast<uint16_t>(used);
  r.bx = records;
  r.set_al(!line_pending_ && !in_line_ && text_files_.AtEnd() ? 1 : 0);
}

void HostCallHandler::GiveStream(Registers& r, Stream& stream, std::string (*fetch)(HostCallHandler&)) {
  if (r.al() == 0) stream = {fetch(*this), 0};
  const size_t count = std::min<size_t>(r.cx, stream.bytes.size() - stream.given);
  machine_.WriteMemory(r.es, r.di, stream.bytes.data() + stream.given, count);
  stream.given += count;
  r.cx = static_cast<uint16_t>(count);
  const bool more = stream.given < stream.bytes.size();
  r.set_al(more ? 1 : 0);
  if (!more) stream = {};
}

void HostCallHandler::WriteLines(Registers& r) {
  // The records are read where they are, unless the buffer wraps its
  // segment; each piece of a long line goes on as it comes, never held
  // whole here.
  std::string_view records;
  if (const uint8_t* plain = machine_.PlainMemory(r.es, r.di, r.cx)) {
    records = std::string_view(reinterpret_cast<const char*>(plain), r.cx);
  } else {
    taken_ = Taken(r);
    records = taken_;
  }
  while (!records.empty()) {
    // A record cut short is no line to write: the save fails rather than
    // write part of one.
    const RecordHeader header = records.size() >= kRecordHeader ? HeaderAt(records.data()) : RecordHeader{};
    if (records.size() < kRecordHeader || header.length > records.size() - kRecordHeader) {
      return Fail(r, kFailedWithReason, "a record of lines to write is cut short");
    }
    const std::string_view bytes = records.substr(kRecordHeader, header.length);
    records.remove_prefix(kRecordHeader + bytes.size());
    const bool more = (header.flags & kContinues) != 0;
    const IoStatus written = (header.flags & kRawBytes) != 0     ? text_files_.WriteBytes(bytes)
                             : (header.flags & kWholeLines) != 0 ? text_files_.WriteWholeLines(bytes, header.number)
                                 : text_files_.WriteLinePiece(bytes, more, EndOf(header.flags), header.number);
    if (!written) return Fail(r, kFailedWithReason, written.reason());
  }
}

void HostCallHandler::SearchRecordEntry(Registers& r) {
  const auto [segment, offset] = machine_.DiskTransferAddress();
  std::array<uint8_t, find_record::kStateSize> state{};
  machine_.ReadMemory(segment, static_cast<uint16_t>(offset + find_record::kState),
                      reinterpret_cast<char*>(state.data()), state.size());
  FindDetails details;
  if (!files_.FindDetailsOf(state, details)) return Fail(r, dos_error::kNoMoreFiles);
  Give(r, Bytes64(details.size), details.name);
}

void HostCallHandler::Give(Registers& r, std::string_view bytes, std::string_view more) {
  const size_t size = bytes.size() + more.size();
  if (size > r.cx) {
    Fail(r, dos_error::kInsufficientMemory);
    r.cx = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
    return;
  }
  machine_.WriteMemory(r.es, r.di, bytes.data(), bytes.size());
  machine_.WriteMemory(r.es, static_cast<uint16_t>(r.di + bytes.size()), more.data(), more.size());
  r.cx = static_cast<uint16_t>(size);
}

void HostCallHandler::Fail(Registers& r, uint16_t error, const std::string& reason) {
  r.carry = true;
  r.ax = error;
  if (error != kFailedWithReason) return;
  const std::string text = reason.substr(0, kLongestReason) + '\0';
  machine_.WriteMemory(r.es, r.di, text.data(), text.size());
}

std::string HostCallHandler::Taken(const Registers& r) const {
  std::string bytes(r.cx, '\0');
  machine_.ReadMemory(r.es, r.di, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace pc
