// Code page 932 through the C library's iconv, which knows it as "CP932".
#include "platform/window/text_conversion.h"

#include <iconv.h>

#include <vector>

namespace mirelbok::window_layer {

std::optional<std::string> Cp932ToUtf8(std::string_view bytes) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // One code page 932 byte never becomes more than three UTF-8 bytes (a half-width kana);
    // two bytes never more than four.
    std::vector<char> output(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    return std::string(output.data(), output.size() - outLeft);
}

QString FromCodePage932(std::string_view bytes) {
    if (std::optional<std::string> text = Cp932ToUtf8(bytes))
        return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FromFileSystemText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (text.contains(QChar::ReplacementCharacter))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

}  // namespace mirelbok::window_layer
