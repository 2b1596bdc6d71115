// What the window layer's tests share: a window procedure that records every message it
// receives and lets a test answer some of them, the test classes, and menu template bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "window/window.h"
#include "window/window_testing.h"

namespace mirelbok::test {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages the test procedure received, oldest first.
std::vector<Received>& ReceivedMessages();
std::vector<UINT> ReceivedNumbers(UINT only = 0);  // just the message numbers (or one kind)

// The test's answer to a message, or nullopt to leave it to DefWindowProc.
using Answer = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
void SetAnswer(Answer answer);

LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Classes registered once per process: with the FILE menu, and naming a menu the
// resources do not have. Both erase with the workspace colour.
const char* MenuClass();
const char* PlainClass();

// Each test starts with no window and an empty record, and leaves none behind.
class WindowTest : public ::testing::Test {
protected:
    HWND MakeWindow(const char* className, bool show = true);
    void TearDown() override;

private:
    std::vector<HWND> made_;
};

void AppendWord(std::vector<BYTE>& bytes, WORD value);
void AppendText(std::vector<BYTE>& bytes, const char* text);
void AppendItem(std::vector<BYTE>& bytes, WORD flags, WORD id, const char* text);
void AppendPopup(std::vector<BYTE>& bytes, WORD flags, const char* text);
const std::vector<BYTE>& FileMenuTemplate();
const std::vector<BYTE>& MixedMenuTemplate();

}  // namespace mirelbok::test
