// A program on the layer's start-up: its WinMain checks what it was handed and answers
// with an exit code, which the start-up must make the program's.
#include <cstdlib>
#include <cstring>

#include "window/window.h"

namespace mirelbok {

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine,
            int showCommand) {
    if (instance == 0 || previousInstance != 0 || showCommand != SW_SHOWNORMAL) return 10;
    if (std::strncmp(commandLine, "exit ", 5) == 0) return std::atoi(commandLine + 5);
    return std::strcmp(commandLine, "alpha beta") == 0 ? 0 : 11;
}

const ModuleResources& ApplicationResources() {
    static const ModuleResources none{nullptr, 0, nullptr};
    return none;
}

}  // namespace mirelbok
