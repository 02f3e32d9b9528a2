// A line of descript.ion on arbitrary bytes: the split never reads outside
// the line, and every name the save writes reads back as the same name and
// description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/description_file.h"

namespace {

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any line: the parts are views into it, and the key is the name's.
  app::DescriptionLine split = app::SplitDescriptionLine(input);
  if (!Within(split.name, input) || !Within(split.description, input) || !Within(split.peer_tail, input)) std::abort();
  if (split.key != app::MatchKey(split.name)) std::abort();
  if (split.description.find(app::kPeerTailMark) != std::string_view::npos) std::abort();

  // A name and a description as the save writes them.
  if (size < 2) return 0;
  size_t name_length = data[0] % (size - 1) + 1;
  std::string_view name = input.substr(1, name_length);
  std::string description(input.substr(1 + name_length));
  for (char& c : description) {
    if (c == '\r' || c == '\n' || c == app::kPeerTailMark) c = '.';
  }
  description = app::TrimTrailingBlanks(description);
  if (description.empty() || description.find_first_not_of(' ') == std::string::npos) return 0;
  if (!app::NameFitsOnLine(name) || name.find_first_of(" \t") == 0) return 0;
  std::string line = app::QuoteName(name) + " " + description;
  app::DescriptionLine back = app::SplitDescriptionLine(line);
  if (!back.described || back.name != name || back.description != description) std::abort();
  return 0;
}
