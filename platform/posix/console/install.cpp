// Sets the console host up before main runs, in every program that links the layer.
#include "console/console_host.h"

namespace platform {
namespace console {
void register_std_handles();
}
}  // namespace platform

// The linker is told to keep this symbol (see deps.cmake), which keeps this object and its
// constructor in programs that call nothing of the console by name (printf and scanf only).
extern "C" void hwtools_console_host(void) {}

__attribute__((constructor)) static void install_console_host(void) {
    platform::console::register_std_handles();
    platform::console::install();
}
