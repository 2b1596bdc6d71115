// The Qt widgets behind a window: the frame with its menu bar, and the client area that
// shows the window's backing image. They turn Qt's events into the window's messages.
#pragma once

#include <QMainWindow>
#include <QWidget>

#include <vector>

#include "window/menu_template.h"
#include "window/window_types.h"

namespace mirelbok::window_layer {

class FrameWidget : public QMainWindow {
public:
    explicit FrameWidget(HWND handle);

protected:
    // The close box asks the program (WM_CLOSE); Qt itself closes nothing.
    void closeEvent(QCloseEvent* event) override;
    // Becoming the active window gives the program the chance to realize its palette in the
    // foreground (WM_QUERYNEWPALETTE).
    bool event(QEvent* event) override;

private:
    HWND handle_;
};

class ClientWidget : public QWidget {
public:
    ClientWidget(HWND handle, QWidget* parent);

protected:
    // Shows the backing image and nothing else: drawing happens in WM_PAINT.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    HWND handle_;
};

// Fills the menu bar with the template's items; each command posts WM_COMMAND with its
// number to `handle`'s queue.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuEntry>& items, HWND handle);

// The virtual-key code the program sees for a Qt key, 0 for keys it has no code for.
WORD VirtualKeyFor(int qtKey);

}  // namespace mirelbok::window_layer
