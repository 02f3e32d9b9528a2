// The whole names a file system's search of the current directory finds
// (files and directories), as a set.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pc/file_system.h"

namespace quill_test {

inline std::set<std::string> FoundNames(pc::FileSystem& files) {
  std::set<std::string> names;
  pc::FindData data;
  for (pc::DosResult r = files.FindFirst("*.*", 0x10, data); r.ok(); r = files.FindNext(data.state, data)) {
    pc::FindDetails details;
    EXPECT_TRUE(files.FindDetailsOf(data.state, details));
    names.insert(details.name);
  }
  return names;
}

}  // namespace quill_test
