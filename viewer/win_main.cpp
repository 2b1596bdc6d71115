// The application's frame: the main window's class, the window itself and the message loop.
#include "viewer/viewer.h"

namespace mirelbok {

namespace {

constexpr char kClassName[] = "Mirelbok";
constexpr char kCaption[] = "Mirelbok Sample";  // until the first file is chosen

}  // namespace

WORD RegisterMainClass(HINSTANCE instance) {
    WNDCLASS windowClass{};
    // Redrawn whole when either size changes.
    windowClass.style = CS_VREDRAW | CS_HREDRAW;
    windowClass.lpfnWndProc = MAINWNDPROC;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = 0;
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    // Erasing paints the application-workspace colour around and instead of the picture.
    windowClass.hbrBackground = static_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    windowClass.lpszMenuName = "MENU_1";
    windowClass.lpszClassName = kClassName;
    return RegisterClass(&windowClass);
}

HWND CreateMainWindow(HINSTANCE instance, int showCommand) {
    // Menu 0: the class's menu MENU_1 is the window's.
    const HWND window = CreateWindow(kClassName, kCaption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                     instance, nullptr);
    if (!window) return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

// The command line is not read: the program opens files only through its menu.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* /*commandLine*/,
            int showCommand) {
    viewerState.instance = instance;
    // A later instance uses the class the first one registered.
    if (!previousInstance && !RegisterMainClass(instance)) return 0;
    if (!CreateMainWindow(instance, showCommand)) return 0;

    MSG message{};
    while (GetMessage(&message, 0, 0, 0)) {
        TranslateMessage(&message);  // the menu's access letters need the character messages
        DispatchMessage(&message);
    }
    // The quit message carries the code given to PostQuitMessage.
    return message.wParam;
}

}  // namespace mirelbok
