// Hands the process's arguments from the start-up to the QApplication the layer makes.
#pragma once

namespace mirelbok::window_layer {

// Kept, not copied: QApplication holds on to argc and argv for its whole life, and the
// start-up's stay valid until main returns.
void SetStartupArguments(int* argc, char** argv);

}  // namespace mirelbok::window_layer
