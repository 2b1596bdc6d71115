// The layer's state record, its handle allocator and the QApplication made on first need.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImageReader>

#include "window/layer_state.h"
#include "window/startup_arguments.h"
#include "window/window_testing.h"

namespace mirelbok::window_layer {
namespace {

int* startupArgc = nullptr;
char** startupArgv = nullptr;

// Stock objects sit above the handles the allocator gives out, so the two never meet.
constexpr WORD kLastAllocatedHandle = 0x7EFF;

bool HandleInUse(const LayerState& state, WORD handle) {
    return state.windows.count(handle) || state.deviceContexts.count(handle) ||
           state.palettes.count(handle) || state.menus.count(handle);
}

}  // namespace

LayerState& State() {
    // Never destroyed: at exit it may still hold widgets, which must not be deleted after
    // Qt's own state has gone.
    static LayerState* state = new LayerState;
    return *state;
}

void SetStartupArguments(int* argc, char** argv) {
    startupArgc = argc;
    startupArgv = argv;
}

WORD AllocateHandle() {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    for (int tries = 0; tries < kLastAllocatedHandle; ++tries) {
        WORD handle = state.nextHandle;
        state.nextHandle = handle >= kLastAllocatedHandle ? 1 : static_cast<WORD>(handle + 1);
        if (!HandleInUse(state, handle)) return handle;
    }
    return 0;
}

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int standInArgc = 1;
    static char standInName[] = "mirelbok";
    static char* standInArgv[] = {standInName, nullptr};
    int* argc = startupArgc ? startupArgc : &standInArgc;
    char** argv = startupArgc ? startupArgv : standInArgv;
    // Lives until the process ends: windows may be made and destroyed at any time, and
    // Qt's own objects must not outlive their application.
    static QApplication* application = new QApplication(*argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    (void)application;
}

void WakeMessageLoop() {
    if (!QCoreApplication::instance()) return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

bool SystemBrushColour(HBRUSH brush, std::uint32_t* colour) {
    // The system colours of the traditional desktop scheme, by colour index.
    static constexpr std::uint32_t kSystemColours[] = {
        0xC0C0C0,  // 0 scroll bar
        0x008080,  // 1 background
        0x000080,  // 2 active caption
        0x808080,  // 3 inactive caption
        0xC0C0C0,  // 4 menu
        0xFFFFFF,  // 5 window
        0x000000,  // 6 window frame
        0x000000,  // 7 menu text
        0x000000,  // 8 window text
        0xFFFFFF,  // 9 caption text
        0xC0C0C0,  // 10 active border
        0xC0C0C0,  // 11 inactive border
        0x808080,  // 12 application workspace
        0x000080,  // 13 highlight
        0xFFFFFF,  // 14 highlight text
        0xC0C0C0,  // 15 button face
        0x808080,  // 16 button shadow
        0x808080,  // 17 grey text
        0x000000,  // 18 button text
        0xC0C0C0,  // 19 inactive caption text
        0xFFFFFF,  // 20 button highlight
    };
    if (brush == 0 || brush > std::size(kSystemColours)) return false;
    *colour = kSystemColours[brush - 1];
    return true;
}

}  // namespace mirelbok::window_layer

namespace mirelbok {

std::uint32_t AppWorkspaceColour() {
    std::uint32_t colour = 0;
    window_layer::SystemBrushColour(COLOR_APPWORKSPACE + 1, &colour);
    return colour;
}

}  // namespace mirelbok
