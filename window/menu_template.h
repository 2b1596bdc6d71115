// Reading the program's menus: the resource name table that maps a menu's name to its
// number, and the Windows 3.x menu template that describes its items. Internal to the layer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "window/window_types.h"

namespace mirelbok::window_layer {

constexpr WORD MF_GRAYED = 0x0001;
constexpr WORD MF_DISABLED = 0x0002;
constexpr WORD MF_CHECKED = 0x0008;
constexpr WORD MF_POPUP = 0x0010;
constexpr WORD MF_END = 0x0080;

struct MenuEntry {
    WORD flags = 0;
    WORD id = 0;             // command number of a normal item
    std::string text;        // as the template holds it, '&' before the access letter
    std::vector<MenuEntry> items;  // a popup's items

    bool popup() const { return (flags & MF_POPUP) != 0; }
    bool separator() const { return !popup() && id == 0 && text.empty(); }
};

// The items of a template; nullopt when it is cut short, nests too deep or has a header
// other than version 0 with no extra header bytes.
std::optional<std::vector<MenuEntry>> ParseMenuTemplate(const BYTE* bytes, std::size_t size);

// The number of the menu resource whose name is `name` (compared without regard to the
// case of ASCII letters); nullopt when the table has no such menu or is malformed.
std::optional<WORD> FindMenuNumber(const BYTE* nameTable, std::size_t size,
                                   const std::string& name);

// The class's menu from the program's resources, or nullopt when there is none.
std::optional<std::vector<MenuEntry>> LoadProgramMenu(const std::string& name, WORD number);

}  // namespace mirelbok::window_layer
