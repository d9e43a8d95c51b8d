#include "roster/vtroster.h"

namespace {

// Runs before every constructor of the program and of its libraries,
// right after the loader: from here on a cancel signal waits for the
// run's handler instead of ending the process without a console line.
void BlockCancelSignalsAtStart(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  VtRosterBlockCancelSignals();
}

__attribute__((section(".preinit_array"), used)) void (*const kBlockAtStart)(
    int, char**, char**) = BlockCancelSignalsAtStart;

}  // namespace

int main(int argc, char** argv) { return VtRosterMain(argc, argv); }
