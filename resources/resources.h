// The program's menu and the name table that finds it, as the bytes a resource compiler makes.
#pragma once

#include <cstddef>

#include "platform/windows_types.h"

namespace mirelbok {

// Menu 1: the popup "&FILE" with OPEN, MAKE DIB, DIRECT and EXIT.
extern const BYTE kMenu1Template[];
extern const std::size_t kMenu1TemplateSize;

// One entry mapping "MENU_1" to menu 1, then a 16-bit 0.
extern const BYTE kNameTable[];
extern const std::size_t kNameTableSize;

}  // namespace mirelbok
