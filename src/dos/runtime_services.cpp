#include "dos/runtime_services.h"

namespace dos {

bool RuntimeServices::TextFileOpen(std::string_view name, TextFileMode mode, std::string* reason) {
  pc::TextFiles& files = machine_.text_files();
  return mode == TextFileMode::kRead ? files.OpenRead(name, reason) : files.OpenWrite(name, reason);
}

uint64_t RuntimeServices::TextFileLength() { return machine_.text_files().Length(); }

std::string RuntimeServices::TextFileReadLine() { return machine_.text_files().ReadLine(); }

bool RuntimeServices::TextFileAtEnd() { return machine_.text_files().AtEnd(); }

std::string_view RuntimeServices::TextFileLineEnd() { return machine_.text_files().LastLineEnd(); }

std::string RuntimeServices::TextFileEndMarkAndAfter() { return machine_.text_files().EndMarkAndAfter(); }

bool RuntimeServices::TextFileReadFailed(std::string* reason) { return machine_.text_files().ReadFailed(reason); }

void RuntimeServices::TextFileSetLineEnd(std::string_view end) { machine_.text_files().SetLineEnd(end); }

bool RuntimeServices::TextFileWriteBytes(std::string_view bytes, std::string* reason) {
  return machine_.text_files().WriteBytes(bytes, reason);
}

bool RuntimeServices::TextFileWriteLine(std::string_view text, std::string* reason) {
  return machine_.text_files().WriteLine(text, reason);
}

bool RuntimeServices::TextFileCloseAll(std::string* reason) { return machine_.text_files().CloseAll(reason); }

bool RuntimeServices::TextFileChanged() { return machine_.text_files().ChangedSinceRead(); }

std::string RuntimeServices::CommandLine() {
  const std::string tail = machine_.services().CommandTail();
  std::string line;
  size_t i = tail.find_first_not_of(' ');
  for (; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\0' || c == '\r') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    line.push_back(c);
  }
  return line;
}

uint32_t RuntimeServices::FreeMemory() { return machine_.services().FreeMemory(); }

uint64_t RuntimeServices::AvailableMemory() { return machine_.services().AvailableMemory(); }

void RuntimeServices::ExitProgram(int code) {
  pc::Registers r;
  r.set_ah(0x4C);
  r.set_al(static_cast<uint8_t>(code & 0xFF));
  machine_.Interrupt(0x21, r);
  // Only a replaced INT 21h vector gets here; the program ends all the same.
  throw pc::ProgramExit{code & 0xFF};
}

std::pair<uint16_t, uint16_t> RuntimeServices::InterruptVector(uint8_t number) {
  pc::Registers r;
  r.set_ah(0x35);
  r.set_al(number);
  machine_.Interrupt(0x21, r);
  return {r.es, r.bx};
}

void RuntimeServices::ConsoleBell() {
  pc::Registers r;
  r.set_ah(0x02);
  r.set_dl(0x07);
  machine_.Interrupt(0x21, r);
}

void RuntimeServices::IgnoreBreak() {
  if (!break_handler_) break_handler_ = machine_.InstallHandler([](pc::Registers&) {}, 0xCF);  // an IRET
  pc::Registers r;
  r.ax = 0x2523;
  r.ds = break_handler_->first;
  r.dx = break_handler_->second;
  machine_.Interrupt(0x21, r);
}

}  // namespace dos
