#include "dos/runtime_services.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii_case.h"
#include "pc/interrupts.h"

namespace dos {

namespace hc = pc::host_call;

bool RuntimeServices::TextFileOpen(std::string_view name, TextFileMode mode, std::string* reason, uint8_t attributes) {
  records_left_ = 0;
  text_ended_ = false;
  line_end_ = {};
  line_number_ = pc::kNewLine;
  out_used_ = 0;
  run_at_ = room_at_ = kNoRun;
  out_failed_ = false;
  if (name.size() > kHostBufferBytes) {
    if (reason) *reason = "the name is too long";
    return false;
  }
  if (mode == TextFileMode::kRead) return calls_.Worked(calls_.Call(hc::kOpenRead, name), reason);
  return calls_.Worked(calls_.Call(hc::kOpenWrite, name, attributes), reason);
}

uint64_t RuntimeServices::TextFileLength() { return calls_.Value(hc::kLength); }

bool RuntimeServices::TakeLines() {
  const pc::Registers r = calls_.ReadLines();
  records_left_ = r.carry ? 0 : r.bx;
  const size_t size = r.carry ? 0 : r.cx;
  // The lines are taken from the buffer without a call each: read where
  // they lie in the machine's memory, which only the next batch writes,
  // else from one copy of the batch.
  if (const char* in_place = machine_.MemoryInPlace(kLineBufferSegment, 0, size)) {
    batch_ = std::string_view(in_place, size);
  } else {
    batch_copy_.resize(size);
    machine_.ReadMemory(kLineBufferSegment, 0, batch_copy_.data(), size);
    batch_ = batch_copy_;
  }
  record_at_ = 0;
  text_ended_ = r.carry || r.al() == 1;
  return records_left_ > 0;
}

std::string RuntimeServices::TextFileReadLine() {
  std::string line;
  TextFileReadLineInto(line);
  return line;
}

void RuntimeServices::TextFileReadLineInto(std::string& line) {
  line.clear();
  TextFileAppendLine(line);
}

bool RuntimeServices::AppendLineInPieces(std::string& line, std::string* apart, uint64_t apart_room) {
  line_end_ = {};
  line_holds_breaks_ = false;
  const size_t start = line.size();
  std::string* out = &line;
  bool begun = false;
  for (;;) {
    if (records_left_ == 0 && begun && apart != nullptr && out == &line) {
      apart->clear();
      if (apart->capacity() < apart_room) apart->reserve(static_cast<size_t>(apart_room));
      apart->append(line, start);
      line.resize(start);
      out = apart;
    }
    if (records_left_ == 0 && (text_ended_ || !TakeLines())) return out == apart;
    const std::string_view rest = batch_.substr(record_at_);
    if (rest.size() < hc::kRecordHeader) {  // not as the host lays records out
      records_left_ = 0;
      text_ended_ = true;
      return out == apart;
    }
    const hc::RecordHeader header = hc::HeaderAt(rest.data());
    const uint8_t flags = header.flags;
    const size_t length = std::min<size_t>(rest.size() - hc::kRecordHeader, header.length);
    out->append(rest.substr(hc::kRecordHeader, length));
    if (!begun) line_number_ = header.number;
    begun = true;
    line_holds_breaks_ = line_holds_breaks_ || (flags & hc::kHoldsBreaks) != 0;
    record_at_ += hc::kRecordHeader + length;
    --records_left_;
    if ((flags & hc::kContinues) == 0) {
      line_end_ = hc::EndOf(flags);
      return out == apart;
    }
  }
}

bool RuntimeServices::TextFileAtEndOfBatch() { return text_ended_ || !TakeLines(); }

std::string RuntimeServices::TextFileEndMarkAndAfter() { return calls_.Whole(hc::kEndMarkAndAfter); }

bool RuntimeServices::TextFileReadFailed(std::string* reason) {
  return !calls_.Worked(calls_.Call(hc::kReadStatus), reason);
}

bool RuntimeServices::SendBatch(std::string* reason) {
  if (out_failed_) {
    if (reason) *reason = out_failure_;
    return false;
  }
  run_at_ = room_at_ = kNoRun;
  if (out_used_ == 0) return true;
  std::string why;
  const bool worked = calls_.Worked(calls_.Call(hc::kWriteLines, std::string_view(out_.get(), out_used_)), &why);
  out_used_ = 0;
  if (worked) return true;
  out_failed_ = true;
  out_failure_ = why;
  if (reason) *reason = std::move(why);
  return false;
}

namespace {

// A CR or LF in the bytes, which a line among whole lines cannot hold.
bool HoldsLineEnd(const char* data, size_t size) {
  if (size >= 16) {
    // Sixteen bytes at a time (the compiler's vectors: one compare each),
    // the last sixteen overlapping those before them.
    typedef char Bytes __attribute__((vector_size(16)));
    auto hits = [data](size_t at) {
      Bytes bytes;
      std::memcpy(&bytes, data + at, sizeof bytes);
      const Bytes found = (bytes == '\n') | (bytes == '\r');
      uint64_t words[2];
      std::memcpy(words, &found, sizeof words);
      return (words[0] | words[1]) != 0;
    };
    for (size_t at = 0; at + 16 < size; at += 16) {
      if (hits(at)) return true;
    }
    return hits(size - 16);
  }
  for (size_t at = 0; at < size; ++at) {
    if (data[at] == '\n' || data[at] == '\r') return true;
  }
  return false;
}

// The bytes are `lines` lines, each ending in CR LF and holding no CR or LF
// of its own: every CR stands just before a LF and every LF just after a
// CR, and the last byte is a LF.
bool AreCrLfLines(const char* data, size_t size, size_t lines) {
  if (size < 2 || data[size - 1] != '\n') return false;
  size_t at = 0, ends = 0;
  unsigned after_cr = 0;  // 1: the byte before `at` is a CR
#if defined(__SSE2__)
  // Sixteen bytes at a time (the compiler's vectors): each CR's bit, moved
  // on by one, is a LF's; the LFs are counted in the bytes of `count`, which
  // are added up before they could wrap.
  typedef char Bytes __attribute__((vector_size(16)));
  auto mask = [](Bytes found) { return static_cast<unsigned>(__builtin_ia32_pmovmskb128(found)); };
  while (at + 16 <= size) {
    Bytes count = {};
    for (int block = 0; block < 255 && at + 16 <= size; ++block, at += 16) {
      Bytes bytes;
      std::memcpy(&bytes, data + at, sizeof bytes);
      const Bytes crs = bytes == '\r', lfs = bytes == '\n';
      const unsigned cr = mask(crs);
      if (mask(lfs) != (((cr << 1) | after_cr) & 0xFFFF)) return false;
      after_cr = cr >> 15;
      count -= lfs;
    }
    for (int i = 0; i < 16; ++i) ends += static_cast<unsigned char>(count[i]);
  }
#endif
  for (; at < size; ++at) {
    const unsigned is_lf = data[at] == '\n' ? 1 : 0;
    if (is_lf != after_cr) return false;
    after_cr = data[at] == '\r' ? 1 : 0;
    ends += is_lf;
  }
  return ends == lines;
}

}  // namespace

std::span<char> RuntimeServices::TextFileLinesRoom(pc::LineNumber first, size_t at_least) {
  room_at_ = kNoRun;
  if (out_failed_ || first == pc::kNewLine || at_least + hc::kRecordHeader > kHostBufferBytes) return {};
  if (!out_) out_ = std::make_unique<char[]>(kHostBufferBytes);
  bool joins = run_at_ != kNoRun && first == run_next_;
  if (out_used_ + (joins ? 0 : hc::kRecordHeader) + at_least > kHostBufferBytes) {
    if (!SendBatch(nullptr)) return {};
    joins = false;
  }
  room_at_ = out_used_;
  room_joins_ = joins;
  room_first_ = first;
  const size_t start = out_used_ + (joins ? 0 : hc::kRecordHeader);
  return std::span<char>(out_.get() + start, kHostBufferBytes - start);
}

bool RuntimeServices::TextFileTakeLines(size_t bytes, size_t lines) {
  if (room_at_ == kNoRun || room_at_ != out_used_) return false;
  char* out = out_.get();
  const size_t start = out_used_ + (room_joins_ ? 0 : hc::kRecordHeader);
  if (bytes > kHostBufferBytes - start || !AreCrLfLines(out + start, bytes, lines)) return false;
  room_at_ = kNoRun;
  if (!room_joins_) {
    run_at_ = out_used_;
    hc::PutHeader({hc::kWholeLines, room_first_, 0}, out + out_used_);
  }
  out_used_ = start + bytes;
  const size_t length = out_used_ - run_at_ - hc::kRecordHeader;
  out[run_at_ + hc::kRecordLength] = static_cast<char>(length & 0xFF);
  out[run_at_ + hc::kRecordLength + 1] = static_cast<char>(length >> 8);
  run_next_ = room_first_ + static_cast<pc::LineNumber>(lines);
  return true;
}

bool RuntimeServices::JoinRun(std::span<const std::string_view> parts, size_t size, std::string_view end,
                              pc::LineNumber origin) {
  // A line that ends in a lone CR joins no run: an empty one after it that
  // ends in LF would read as its end.
  if (origin == pc::kNewLine || end.empty() || end == "\r" || out_failed_) return false;
  const size_t line = size + end.size();
  if (line + hc::kRecordHeader > kHostBufferBytes) return false;
  for (std::string_view part : parts) {
    if (HoldsLineEnd(part.data(), part.size())) return false;
  }
  bool joins = run_at_ != kNoRun && origin == run_next_;
  if (out_used_ + line + (joins ? 0 : hc::kRecordHeader) > kHostBufferBytes) {
    // A full batch goes, and the line starts the next one's run.
    std::string why;
    if (!SendBatch(&why)) return false;
    joins = false;
  }
  char* out = out_.get();
  if (!joins) {
    run_at_ = out_used_;
    hc::PutHeader({hc::kWholeLines, origin, 0}, out + out_used_);
    out_used_ += hc::kRecordHeader;
  }
  AppendToRun(parts, end, origin);
  return true;
}

void RuntimeServices::AppendToRun(std::span<const std::string_view> parts, std::string_view end,
                                  pc::LineNumber origin) {
  char* out = out_.get();
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(out + out_used_, part.data(), part.size());
    out_used_ += part.size();
  }
  std::memcpy(out + out_used_, end.data(), end.size());
  out_used_ += end.size();
  const size_t length = out_used_ - run_at_ - hc::kRecordHeader;
  out[run_at_ + hc::kRecordLength] = static_cast<char>(length & 0xFF);
  out[run_at_ + hc::kRecordLength + 1] = static_cast<char>(length >> 8);
  run_next_ = origin + 1;
}

bool RuntimeServices::Batch(std::span<const std::string_view> parts, uint8_t flags, pc::LineNumber origin,
                            std::string* reason) {
  room_at_ = kNoRun;
  if (out_failed_) return SendBatch(reason);
  if (!out_) out_ = std::make_unique<char[]>(kHostBufferBytes);
  size_t left = 0;
  for (std::string_view part : parts) left += part.size();
  // Whole lines from the lines read one after another go as one record.
  if ((flags & hc::kRawBytes) == 0 && JoinRun(parts, left, hc::EndOf(flags), origin)) return true;
  if (out_failed_) return SendBatch(reason);
  run_at_ = kNoRun;
  // A record at least begins in the batch, so that an empty line is one;
  // a longer one goes on in the next records, a batch each at most.
  size_t part = 0, at = 0;
  for (;;) {
    if (out_used_ + hc::kRecordHeader >= kHostBufferBytes && !SendBatch(reason)) return false;
    const size_t size = std::min(left, kHostBufferBytes - out_used_ - hc::kRecordHeader);
    left -= size;
    hc::PutHeader({static_cast<uint8_t>(left > 0 ? (flags & hc::kRawBytes) | hc::kContinues : flags), origin,
                   static_cast<uint16_t>(size)},
                  out_.get() + out_used_);
    out_used_ += hc::kRecordHeader;
    for (size_t taken = 0; taken < size;) {
      const std::string_view rest = parts[part].substr(at, size - taken);
      if (!rest.empty()) std::memcpy(out_.get() + out_used_, rest.data(), rest.size());
      out_used_ += rest.size();
      taken += rest.size();
      at += rest.size();
      if (at == parts[part].size()) {
        ++part;
        at = 0;
      }
    }
    if (left == 0) return true;
  }
}

bool RuntimeServices::TextFileWriteBytes(std::string_view bytes, std::string* reason) {
  return Batch(std::span<const std::string_view>(&bytes, 1), hc::kRawBytes, pc::kNewLine, reason);
}

bool RuntimeServices::ExtendRun(std::string_view text, std::string_view end, bool line_end, pc::LineNumber origin) {
  const size_t line = text.size() + end.size();
  if (run_at_ == kNoRun || origin != run_next_ || !line_end || out_used_ + line > kHostBufferBytes ||
      HoldsLineEnd(text.data(), text.size())) {
    return false;
  }
  AppendToRun(std::span<const std::string_view>(&text, 1), end, origin);
  return true;
}

bool RuntimeServices::TextFileWriteLine(std::string_view text, std::string_view end, pc::LineNumber origin,
                                        std::string* reason) {
  // Most lines of a big file: the next of the run of whole lines the batch
  // ends in.
  if (ExtendRun(text, end, end == "\r\n" || end == "\n", origin)) return true;
  return TextFileWriteLine(std::span<const std::string_view>(&text, 1), end, origin, reason);
}

bool RuntimeServices::TextFileWriteLine(std::span<const std::string_view> parts, std::string_view end,
                                        pc::LineNumber origin, std::string* reason) {
  return Batch(parts, hc::EndCode(end), origin, reason);
}

bool RuntimeServices::TextFileCloseAll(std::string* reason) {
  records_left_ = 0;
  text_ended_ = false;
  // What is batched goes first: a failure there is the close's.
  std::string why;
  const bool sent = SendBatch(&why);
  out_failed_ = false;
  out_.reset();
  const bool closed = calls_.Worked(calls_.Call(hc::kCloseAll), sent ? reason : nullptr);
  if (!sent && reason) *reason = std::move(why);
  return sent && closed;
}

bool RuntimeServices::TextFileChanged() {
  return (calls_.Call(hc::kChangedSinceRead).al() & hc::kChangedByAnother) != 0;
}

bool RuntimeServices::TextFileLeftChanged() {
  return (calls_.Call(hc::kChangedSinceRead).al() & hc::kLeftChanged) != 0;
}

std::string RuntimeServices::CommandLine() {
  const std::string tail = calls_.Whole(hc::kCommandTail);
  std::string line;
  size_t i = tail.find_first_not_of(' ');
  for (; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\0' || c == '\r') break;
    line.push_back(UpperAscii(c));
  }
  return line;
}

uint32_t RuntimeServices::FreeMemory() {
  const pc::Registers r = calls_.Call(hc::kFreeMemory);
  return r.carry ? 0 : static_cast<uint32_t>(r.dx) << 16 | r.ax;
}

uint64_t RuntimeServices::AvailableMemory() { return calls_.Value(hc::kAvailableMemory); }

void RuntimeServices::ExitProgram(int code) {
  pc::Registers r;
  r.set_ah(0x4C);
  r.set_al(static_cast<uint8_t>(code & 0xFF));
  machine_.Interrupt(pc::kDos, r);
  // Only a replaced INT 21h vector gets here; the program ends all the same.
  throw pc::ProgramExit{code & 0xFF};
}

std::pair<uint16_t, uint16_t> RuntimeServices::InterruptVector(uint8_t number) {
  pc::Registers r;
  r.set_ah(0x35);
  r.set_al(number);
  machine_.Interrupt(pc::kDos, r);
  return {r.es, r.bx};
}

void RuntimeServices::ConsoleBell() {
  pc::Registers r;
  r.set_ah(0x02);
  r.set_dl(0x07);
  machine_.Interrupt(pc::kDos, r);
}

void RuntimeServices::IgnoreBreak() {
  if (!break_handler_) break_handler_ = machine_.InstallHandler([](pc::Registers&) {}, pc::kIretOpcode);
  pc::Registers r;
  r.ax = 0x2523;
  r.ds = break_handler_->first;
  r.dx = break_handler_->second;
  machine_.Interrupt(pc::kDos, r);
}

}  // namespace dos
