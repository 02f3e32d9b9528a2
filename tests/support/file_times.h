// Setting a file's times from a test.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

namespace quill_test {

// Sets both the access and the modification time of `name` to `when`, in
// whole seconds; the test fails where the file system refuses.
inline void SetMtime(const char* name, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name, times, 0), 0);
}

}  // namespace quill_test
