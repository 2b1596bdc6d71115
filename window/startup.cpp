// The program's start-up: keeps the arguments for the QApplication the window layer makes,
// runs WinMain as the real system would, and ends the program with its result.
#include <string>

#include "window/startup_arguments.h"
#include "window/window.h"

int main(int argc, char** argv) {
    // QApplication holds on to argc by reference for its whole life.
    static int arguments = argc;
    mirelbok::window_layer::SetStartupArguments(&arguments, argv);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Each process is its own first instance; any nonzero value names it.
    constexpr mirelbok::HINSTANCE instance = 1;
    return mirelbok::WinMain(instance, 0, commandLine.c_str(), mirelbok::SW_SHOWNORMAL);
}
