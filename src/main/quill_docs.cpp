// quill_docs: writes the manual page and the bash completion from the options
// table at build time.
//   quill_docs manual TEMPLATE OUTPUT
//   quill_docs completion OUTPUT
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "main/manual_page.h"

namespace {

// Binary mode keeps the line ends as they are in the text. The stream is closed before it is
// tested, so that a failure to flush the last bytes, as on a full disk, counts too.
bool Write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "manual" && argc == 4) {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "quill_docs: cannot read %s\n", argv[2]);
        return 1;
      }
      std::string page_template((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The page is built before Write opens the output, so a placeholder that makes ManualPage
      // throw leaves an existing output file untouched.
      if (Write(argv[3], cli::ManualPage(page_template))) return 0;
    } else if (what == "completion" && argc == 3) {
      if (Write(argv[2], cli::BashCompletion())) return 0;
    } else {
      std::fputs("usage: quill_docs manual TEMPLATE OUTPUT | quill_docs completion OUTPUT\n", stderr);
      return 2;
    }
    // Reached only after Write failed; in both forms the output path is the last argument.
    std::fprintf(stderr, "quill_docs: cannot write %s\n", argv[argc - 1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quill_docs: %s\n", error.what());
  }
  return 1;
}
