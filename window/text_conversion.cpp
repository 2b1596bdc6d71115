// Code page 932 through the project's own Shift-JIS converter, the one the face uses.
#include "window/text_conversion.h"

#include "shift_jis/shift_jis.h"

namespace mirelbok::window_layer {

// All or nothing: when the converter rejects the bytes, whatever it wrote to text is discarded.
std::optional<std::string> Cp932ToUtf8(std::string_view bytes) {
    std::string text;
    if (!ShiftJisToUtf8Exactly(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                               text))
        return std::nullopt;
    return text;
}

// Lengths are passed explicitly, so a zero byte does not end the text early.
QString FromCodePage932(std::string_view bytes) {
    if (std::optional<std::string> text = Cp932ToUtf8(bytes))
        return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FromFileSystemText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Qt's decoder puts U+FFFD where bytes are not valid UTF-8. A lone 0xE9 triggers this and is
    // then read as Latin-1 "é".
    if (text.contains(QChar::ReplacementCharacter))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

}  // namespace mirelbok::window_layer
