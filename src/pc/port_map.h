// The I/O ports of the machine, each answered by the device that owns it:
// a device registers its ports when the machine is built, and the machine's
// In and Out go to whoever registered the port. A port that nobody
// registered reads FFh and ignores writes, as an empty bus does.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace pc {

class PortMap {
 public:
  using Reader = std::function<uint8_t()>;
  using Writer = std::function<void(uint8_t)>;

  // Either may be empty: a port that is only written, or only read.
  void Register(uint16_t port, Reader read, Writer write) { ports_[port] = Port{std::move(read), std::move(write)}; }

  uint8_t In(uint16_t port) const {
    auto it = ports_.find(port);
    return it != ports_.end() && it->second.read ? it->second.read() : 0xFF;
  }

  void Out(uint16_t port, uint8_t value) const {
    auto it = ports_.find(port);
    if (it != ports_.end() && it->second.write) it->second.write(value);
  }

 private:
  struct Port {
    Reader read;
    Writer write;
  };
  std::unordered_map<uint16_t, Port> ports_;
};

}  // namespace pc
