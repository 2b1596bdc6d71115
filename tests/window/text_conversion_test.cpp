// The window layer's code page 932 texts (menu items, dialog titles) through the project's
// Shift-JIS converter: taken whole when every byte is code page 932, else each byte as its
// Latin-1 character, so that nothing is lost silently.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "window/text_conversion.h"

namespace mirelbok::window_layer {
namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> utf8;  // nullopt: not code page 932
};

const TextCase kTextCases[] = {
    {"Empty", "", std::string()},
    {"Ascii", "&File", std::string("&File")},
    {"Kanji", "\x8A\x4A\x82\xAD", std::string("\xE9\x96\x8B\xE3\x81\x8F")},  // 開く
    {"HalfWidthKatakana", "\xB1", std::string("\xEF\xBD\xB1")},
    {"LeadByteAtTheEnd", "ab\x8A", std::nullopt},
    {"ByteThatBeginsNone", "\xA0", std::nullopt},
    {"PairWithoutACharacter", "\x85\x40", std::nullopt},
};

class TextConversionTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversionTest, TakesCodePage932WholeOrKeepsEveryByte) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Cp932ToUtf8(c.bytes), c.utf8);
    const QString shown = FromCodePage932(c.bytes);
    if (c.utf8) {
        EXPECT_EQ(shown.toStdString(), *c.utf8);
    } else {
        EXPECT_EQ(shown, QString::fromLatin1(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextConversionTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelbok::window_layer
