// The open-file dialog: its one record, kept from call to call, and its texts.
#include "viewer/viewer.h"

namespace mirelbok {

namespace {

// Pairs of description and pattern, each zero-terminated; the literal's own zero after the
// last pattern ends the list. "ALL" promises every file but lists the picture extensions.
constexpr char kFilterList[] =
    "ALL  (*.*)\0" "*.BMP;*.DIB;*.RLE;*.PI\0"
    "BMP  (*.BMP;*.DIB;*.RLE)\0" "*.BMP;*.DIB;*.RLE\0"
    "Pi   (*.PI) \0" "*.PI\0";

// "Open a file" in Japanese, in code page 932 (Shift-JIS), as the dialog is given it.
constexpr char kDialogTitle[] = {
    '\x83', '\x74',  // fu
    '\x83', '\x40',  // small a
    '\x83', '\x43',  // i
    '\x83', '\x8B',  // ru
    '\x82', '\xF0',  // wo
    '\x8A', '\x4A',  // hiraku (kanji)
    '\x82', '\xAD',  // ku
    '\0',
};

constexpr DWORD kOpenFileFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

// One record for every dialog: what the dialog writes back (the path in pathBuffer, the
// filter pair last used) is where the next dialog starts.
OPENFILENAME openFileRecord = {
    .lStructSize = 72,  // the record's size on the 16-bit platform the viewer was made for
    .hwndOwner = 0,
    .hInstance = 0,
    .lpstrFilter = nullptr,
    .lpstrCustomFilter = nullptr,
    .nMaxCustFilter = 0,
    .nFilterIndex = 1,
    .lpstrFile = viewerState.pathBuffer,
    .nMaxFile = sizeof viewerState.pathBuffer,
    .lpstrFileTitle = nullptr,
    .nMaxFileTitle = 0,
    .lpstrInitialDir = nullptr,
    .lpstrTitle = nullptr,
    .Flags = 0,
    .nFileOffset = 0,
    .nFileExtension = 0,
    .lpstrDefExt = "BMP",
    .lCustData = 0,
    .lpfnHook = nullptr,
    .lpTemplateName = nullptr,
};

}  // namespace

const OPENFILENAME& OpenFileRecord() { return openFileRecord; }

char* ChooseFile(HWND owner) {
    openFileRecord.hwndOwner = owner;
    openFileRecord.hInstance = viewerState.instance;
    openFileRecord.lpstrFilter = kFilterList;
    openFileRecord.lpstrTitle = kDialogTitle;
    openFileRecord.Flags = kOpenFileFlags;
    // pathBuffer is left as it is: the last path chosen is offered again.
    if (!GetOpenFileName(&openFileRecord)) return nullptr;
    return viewerState.pathBuffer;
}

}  // namespace mirelbok
