// The program's menu template and resource name table, byte for byte as a Windows 3.x
// resource compiler lays them out: 16-bit words little-endian, texts zero-terminated.
#include "resources/resources.h"

namespace mirelbok {

namespace {

// Item flags of a Windows 3.x menu template.
constexpr BYTE kPopup = 0x10;    // the item opens a submenu and carries no command number
constexpr BYTE kEnd = 0x80;      // the last item of its menu level

}  // namespace

extern const BYTE kMenu1Template[] = {
    // Header: version 0, header size 0.
    0x00, 0x00, 0x00, 0x00,
    // The one top-level item, the popup "&FILE": flags 0x0090, then its text.
    kPopup | kEnd, 0x00, '&', 'F', 'I', 'L', 'E', 0,
    // "&OPEN": flags 0, command 256 (IDM_OPEN).
    0x00, 0x00, 0x00, 0x01, '&', 'O', 'P', 'E', 'N', 0,
    // "&MAKE DIB": flags 0, command 258 (IDM_MAKEDIB).
    0x00, 0x00, 0x02, 0x01, '&', 'M', 'A', 'K', 'E', ' ', 'D', 'I', 'B', 0,
    // "&DIRECT": flags 0, command 259 (IDM_DIRECT).
    0x00, 0x00, 0x03, 0x01, '&', 'D', 'I', 'R', 'E', 'C', 'T', 0,
    // "&EXIT": flags 0x0080, the popup's last item; command 257 (IDM_EXIT).
    kEnd, 0x00, 0x01, 0x01, '&', 'E', 'X', 'I', 'T', 0,
};
extern const std::size_t kMenu1TemplateSize = sizeof(kMenu1Template);

extern const BYTE kNameTable[] = {
    // The entry's length in bytes: 14.
    0x0E, 0x00,
    // Resource type 4: a menu.
    0x04, 0x00,
    // Resource number 1; the high bit marks a number rather than a name.
    0x01, 0x80,
    // An empty type name.
    0x00,
    // The resource's name, "MENU_1", and its terminating zero.
    'M', 'E', 'N', 'U', '_', '1', 0,
    // A zero length ends the table.
    0x00, 0x00,
};
extern const std::size_t kNameTableSize = sizeof(kNameTable);

}  // namespace mirelbok
