// Qt's events on a window's widgets, turned into messages, and the menu bar built from a
// template.
#include "window/window_widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPaintEvent>

#include "window/layer_state.h"
#include "window/text_conversion.h"

namespace mirelbok::window_layer {

FrameWidget::FrameWidget(HWND handle) : handle_(handle) {}

void FrameWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    HandlerScope scope;
    SendToWindow(handle_, WM_CLOSE, 0, 0);
}

bool FrameWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        HandlerScope scope;
        SendToWindow(handle_, WM_QUERYNEWPALETTE, 0, 0);
    }
    return QMainWindow::event(event);
}

ClientWidget::ClientWidget(HWND handle, QWidget* parent) : QWidget(parent), handle_(handle) {
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel comes from the backing image: Qt need not clear anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    Window* window = FindWindow(handle_);
    if (!window) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area = event->rect();
    painter.fillRect(area, Qt::black);  // beyond the image while a resize is under way
    painter.drawImage(area.topLeft(), window->backing, area);
}

void ClientWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Window* window = FindWindow(handle_);
    if (!window) return;
    const QSize size = this->size();
    if (size == window->backing.size() || size.isEmpty()) return;
    QImage resized(size, QImage::Format_RGB32);
    std::uint32_t colour = 0;
    SystemBrushColour(window->windowClass->record.hbrBackground, &colour);
    resized.fill(QColor::fromRgb(colour));
    {
        QPainter painter(&resized);
        painter.drawImage(0, 0, window->backing);
    }
    window->backing = std::move(resized);
    window->invalid &= QRect(QPoint(0, 0), size);
    // The class redraws on every change of size: the whole client area, erased.
    InvalidateWindow(*window, QRect(QPoint(0, 0), size), true);
}

void ClientWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Window* window = FindWindow(handle_))
        InvalidateWindow(*window, QRect(QPoint(0, 0), window->backing.size()), true);
}

void ClientWidget::keyPressEvent(QKeyEvent* event) {
    // Keys held with Alt or Ctrl belong to the menu bar and to Qt's shortcuts.
    if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    WORD key = VirtualKeyFor(event->key());
    if (key == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Repeat count 1 in the low word, the scan code in bits 16 to 23.
    LPARAM lParam = 1 | static_cast<LPARAM>((event->nativeScanCode() & 0xFF) << 16);
    PostToQueue(handle_, WM_KEYDOWN, key, lParam);
}

namespace {

void AddItems(QWidget* menu, const std::vector<MenuEntry>& items, HWND handle) {
    for (const MenuEntry& item : items) {
        // Resource texts are in the program's code page.
        const QString text = FromCodePage932(item.text);
        if (item.popup()) {
            auto* popup = new QMenu(text, menu);
            AddItems(popup, item.items, handle);
            popup->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (auto* bar = qobject_cast<QMenuBar*>(menu))
                bar->addMenu(popup);
            else
                static_cast<QMenu*>(menu)->addMenu(popup);
            continue;
        }
        if (item.separator()) {
            if (auto* list = qobject_cast<QMenu*>(menu)) list->addSeparator();
            continue;
        }
        auto* action = new QAction(text, menu);
        action->setData(static_cast<int>(item.id));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const WORD id = item.id;
        QObject::connect(action, &QAction::triggered, action, [handle, id] {
            PostToQueue(handle, WM_COMMAND, id, 0);
        });
        menu->addAction(action);
    }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, const std::vector<MenuEntry>& items, HWND handle) {
    AddItems(bar, items, handle);
}

WORD VirtualKeyFor(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<WORD>(qtKey);  // letters and digits share their ASCII codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return static_cast<WORD>(0x70 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}

}  // namespace mirelbok::window_layer
