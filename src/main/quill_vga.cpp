// quill-vga: the editor of descript.ion files in a window that is a VGA
// text screen, with the arrow pointer that moves pixel by pixel.
#include <memory>

#include "host/vga/vga_host.h"
#include "main/display_main.h"

namespace {

std::unique_ptr<display::DisplayHost> OpenWindow(const pc::MachineConfig& settings) {
  vga::VgaOptions options;
  options.scale = settings.window_scale;
  options.driver_pointer = settings.driver_pointer;
  return std::make_unique<vga::VgaHost>(options);
}

}  // namespace

int main(int argc, char** argv) {
  return cli::RunDisplayMain(argc, argv, {"quill-vga", OpenWindow, nullptr, vga::BorrowedCodes});
}
