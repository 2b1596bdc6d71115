// Menus built from templates: the class's menu found by name, every kind of item, commands
// posted as WM_COMMAND, and templates that must be refused.
#include "tests/window/window_test_support.h"

namespace mirelbok {

// Found by argument-dependent lookup, also inside std::vector's comparison.
bool operator==(const MenuItemView& a, const MenuItemView& b) {
    // Comparing `items` calls this operator again for each nested entry, so one comparison covers
    // the whole tree; it ends at entries whose lists are empty.
    return a.text == b.text && a.id == b.id && a.popup == b.popup &&
           a.separator == b.separator && a.grayed == b.grayed && a.checked == b.checked &&
           a.items == b.items;
}

// GoogleTest calls this to show a menu when an expectation fails, and finds it only because it
// shares the namespace of MenuItemView. A greyed item reads: item "&GREY" 301 grayed. Submenus
// follow in braces through recursion.
void PrintTo(const MenuItemView& item, std::ostream* out) {
    *out << (item.popup ? "popup " : "item ") << '"' << item.text << "\" " << item.id
         << (item.grayed ? " grayed" : "") << (item.checked ? " checked" : "")
         << (item.separator ? " separator" : "");
    if (!item.items.empty()) {
        *out << " {";
        for (const MenuItemView& inner : item.items) {
            PrintTo(inner, out);
            *out << "; ";
        }
        *out << "}";
    }
}

}  // namespace mirelbok

namespace mirelbok::test {
namespace {

using MenuTest = WindowTest;

// Flags not set here keep their defaults, and the comparison includes them, so an unexpected check
// mark or greying fails a test.
MenuItemView Item(const char* text, WORD id) {
    MenuItemView item;
    item.text = text;
    item.id = id;
    return item;
}

MenuItemView Popup(const char* text, std::vector<MenuItemView> items) {
    MenuItemView item;
    item.text = text;
    item.popup = true;
    item.items = std::move(items);
    return item;
}

TEST_F(MenuTest, TheClassMenuIsFoundByNameAndShownInOrder) {
    HWND window = MakeWindow(MenuClass());
    // Entries stand in menu order, not id order: 257 comes last. The vector comparison depends on
    // position.
    const std::vector<MenuItemView> expected = {Popup(
        "&FILE", {Item("&OPEN", 256), Item("&MAKE DIB", 258), Item("&DIRECT", 259),
                  Item("&EXIT", 257)})};
    EXPECT_EQ(DescribeMenuBar(window), expected);
}

TEST_F(MenuTest, AMenuNameTheResourcesLackGivesAWindowWithoutMenuBar) {
    HWND window = MakeWindow(PlainClass());
    EXPECT_NE(window, 0);
    EXPECT_TRUE(DescribeMenuBar(window).empty());
}

TEST_F(MenuTest, ChoosingAnItemPostsItsCommand) {
    HWND window = MakeWindow(MenuClass());
    for (WORD id : {256, 257, 258, 259}) {
        SCOPED_TRACE(id);
        ASSERT_NE(TriggerMenuCommand(window, id), 0);
        // This marker is queued behind the command. Had the choice posted twice, the second
        // GetMessage would return the id again instead of 999.
        PostMessage(window, WM_COMMAND, 999, 0);
        MSG message{};
        GetMessage(&message, 0, 0, 0);
        EXPECT_EQ(message.hwnd, window);
        EXPECT_EQ(message.message, WM_COMMAND);
        EXPECT_EQ(message.wParam, id);
        EXPECT_EQ(message.lParam, 0);
        GetMessage(&message, 0, 0, 0);
        EXPECT_EQ(message.wParam, 999);  // one command per choice
    }
    // 260 is one past the highest id in this menu, so no item matches.
    EXPECT_EQ(TriggerMenuCommand(window, 260), 0);
}

TEST_F(MenuTest, EveryKindOfItemFromAGivenTemplate) {
    const std::vector<BYTE>& bytes = MixedMenuTemplate();
    HMENU menu = LoadMenuIndirect(bytes.data(), bytes.size());
    ASSERT_NE(menu, 0);
    HWND window = CreateWindow(PlainClass(), "Menu", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, menu, 1, nullptr);
    ASSERT_NE(window, 0);
    MenuItemView zoom = Item("&ZOOM", 300);
    zoom.checked = true;
    MenuItemView separator;
    separator.separator = true;
    MenuItemView grey = Item("&GREY", 301);
    grey.grayed = true;
    const std::vector<MenuItemView> expected = {
        Popup("&VIEW", {zoom, separator, Popup("&MORE", {grey, Item("&LAST", 302)}),
                        Item("&END", 303)}),
        Item("&HELP", 304)};
    EXPECT_EQ(DescribeMenuBar(window), expected);
    // This refused choice comes before the accepted one on purpose: had it posted a command, the
    // GetMessage below would return 301 first, not 304.
    EXPECT_EQ(TriggerMenuCommand(window, 301), 0);  // greyed items cannot be chosen
    EXPECT_NE(TriggerMenuCommand(window, 304), 0);
    MSG message{};
    // The filter passes over any other messages waiting in the queue.
    GetMessage(&message, 0, WM_COMMAND, WM_COMMAND);
    EXPECT_EQ(message.wParam, 304);
    EXPECT_EQ(DestroyMenu(menu), 0);  // the window owns it now
    EXPECT_EQ(CreateWindow(PlainClass(), "Again", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, menu, 1, nullptr),
              0);  // and it serves one window only
    DestroyWindow(window);
}

TEST(MenuTemplateTest, MalformedTemplatesAreRefused) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    const std::vector<BYTE>& good = FileMenuTemplate();
    std::vector<BYTE> noEnd;  // no item carries the end mark
    AppendWord(noEnd, 0);
    AppendWord(noEnd, 0);
    AppendItem(noEnd, 0, 1, "A");
    // The item has the end mark 0x80 and id 1, so the missing zero after the text is the only
    // defect.
    std::vector<BYTE> unterminated = {0, 0, 0, 0, 0x80, 0, 1, 0, 'A', 'B'};
    // A copy with just the first byte changed, so a refusal can only come from the version.
    std::vector<BYTE> version1 = good;
    version1[0] = 1;
    std::vector<BYTE> deep;
    AppendWord(deep, 0);
    AppendWord(deep, 0);
    // Each popup is marked as the last of its level, so the nesting is properly closed and depth
    // alone is at fault.
    for (int i = 0; i < 20; ++i) AppendPopup(deep, 0x80, "P");
    AppendItem(deep, 0x80, 1, "A");
    const Case cases[] = {
        {"empty", {}},
        {"header only", {0, 0, 0, 0}},
        {"cut in the last item", std::vector<BYTE>(good.begin(), good.end() - 3)},
        {"no end mark", noEnd},
        {"text without its zero", unterminated},
        {"another version", version1},
        {"nested twenty deep", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty case the size is 0 and data() may be null.
        EXPECT_EQ(LoadMenuIndirect(c.bytes.data(), c.bytes.size()), 0);
    }
    // The unaltered template must load, which shows that the refusals above come from the defects.
    // With no window owning it, the menu can be destroyed by its handle, but only once.
    HMENU menu = LoadMenuIndirect(good.data(), good.size());
    EXPECT_NE(menu, 0);
    EXPECT_NE(DestroyMenu(menu), 0);
    EXPECT_EQ(DestroyMenu(menu), 0);
}

}  // namespace
}  // namespace mirelbok::test
