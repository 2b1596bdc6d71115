// Text in the code page the program's resources and dialog titles are written in
// (932, Shift-JIS), turned into what Qt shows. Internal to the layer.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace mirelbok::window_layer {

// nullopt when the bytes are not valid code page 932.
std::optional<std::string> Cp932ToUtf8(std::string_view bytes);

// The text as Qt should show it: code page 932 when the bytes are valid in it, otherwise
// each byte as the Latin-1 character of that number, so that nothing is lost silently.
QString FromCodePage932(std::string_view bytes);

// A caption or path: the file system's bytes are UTF-8 here; other bytes as Latin-1.
QString FromFileSystemText(std::string_view bytes);

}  // namespace mirelbok::window_layer
