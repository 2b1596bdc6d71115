// GetOpenFileName: answers queued by the test and the real dialog driven by a script,
// both through the checks of existence, length, default extension and filter index.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

namespace fs = std::filesystem;

// The viewer's filter list and title, as it hands them over.
constexpr char kFilters[] =
    "ALL  (*.*)\0*.BMP;*.DIB;*.RLE;*.PI\0BMP  (*.BMP;*.DIB;*.RLE)\0*.BMP;*.DIB;*.RLE\0"
    "Pi   (*.PI) \0*.PI\0";
// These bytes are not UTF-8. TheDialogShowsWhatTheRecordAsks expects the dialog to show them
// converted, so they must stay exactly as they are.
constexpr char kTitle[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAD";
// The three flags are 4, 2048 and 4096. Their sum, 6148, is the number expected in TraceLine.
constexpr DWORD kViewerFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

// Gives each test a fresh folder of small files and a record filled in as the viewer does it. The
// record points at path_, so what GetOpenFileName writes can be read there. Tests change single
// fields before the call.
class OpenFileDialogTest : public WindowTest {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/mirelbok-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // The names cover the extension cases: one in capitals, one in small letters and one
        // without any.
        for (const char* name : {"a.pi", "picture.BMP", "noext", "lower.bmp"}) std::ofstream(directory_ / name) << "x";
        fs::create_directory(directory_ / "folder");
        std::memset(path_, 0, sizeof path_);
        record_ = OPENFILENAME{};
        record_.lStructSize = 72;
        record_.lpstrFilter = kFilters;
        record_.nFilterIndex = 1;
        record_.lpstrFile = path_;
        // The size counts the ending zero, so the longest path that fits has 255 characters.
        record_.nMaxFile = sizeof path_;
        record_.lpstrTitle = kTitle;
        record_.Flags = kViewerFlags;
        record_.lpstrDefExt = "BMP";
    }
    void TearDown() override {
        fs::remove_all(directory_);
        WindowTest::TearDown();
    }
    std::string In(const char* name) const { return (directory_ / name).string(); }
    // The buffer is input as well as output: the path in it names the starting folder and file.
    // strcpy does not look at the size, so the path must fit in path_.
    void StartIn(const char* name) { std::strcpy(path_, In(name).c_str()); }

    fs::path directory_;
    char path_[256];
    OPENFILENAME record_{};
};

TEST_F(OpenFileDialogTest, AChosenFileIsWrittenBackWithItsOffsets) {
    QueueOpenFileNameAnswer(In("a.pi"));
    EXPECT_NE(GetOpenFileName(&record_), 0);
    EXPECT_EQ(std::string(path_), In("a.pi"));
    // The offset is the index of the name's first character, one past the slash. With a folder of
    // 20 characters it would be 21.
    EXPECT_EQ(record_.nFileOffset, directory_.string().size() + 1);
    EXPECT_EQ(std::string(path_ + record_.nFileExtension), "pi");
}

TEST_F(OpenFileDialogTest, APathLongerThanTheBufferIsRefusedNotCut) {
    const std::string path = In("a.pi");
    struct Case {
        const char* name;
        DWORD maxFile;
        bool accepted;
    };
    // The limit lies at the ending zero: a path of n characters needs nMaxFile of n + 1, and n is
    // already refused.
    const Case cases[] = {
        {"room for the zero", static_cast<DWORD>(path.size() + 1), true},
        {"no room for the zero", static_cast<DWORD>(path.size()), false},
        {"far too small", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filling makes any partial write visible. The last byte is zero so that the buffer
        // can still be read as a string, of 255 marks.
        std::memset(path_, '#', sizeof path_);
        path_[sizeof path_ - 1] = '\0';
        record_.nMaxFile = c.maxFile;
        // The accepted round sets the offset, so it is reset for the refused rounds, which expect
        // it to stay 0.
        record_.nFileOffset = 0;
        QueueOpenFileNameAnswer(path);
        EXPECT_EQ(GetOpenFileName(&record_) != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(path_), path);
        } else {
            EXPECT_EQ(std::string(path_), std::string(sizeof path_ - 1, '#'));
            EXPECT_EQ(record_.nFileOffset, 0);
        }
    }
}

TEST_F(OpenFileDialogTest, ExistenceIsCheckedAsTheFlagsAsk) {
    struct Case {
        const char* name;
        // Held as a string because In returns a temporary, and a plain pointer into it would not
        // outlive the table's initialisation.
        std::string answer;
        DWORD flags;
        bool accepted;
    };
    // OFN_PATHMUSTEXIST asks only for the folder, so a missing file in an existing folder passes.
    // The row with a folder is refused although the path exists, because it is not a file.
    const Case cases[] = {
        {"missing file, file must exist", In("missing.pi"), kViewerFlags, false},
        {"missing file, only the path must exist", In("missing.pi"), OFN_PATHMUSTEXIST, true},
        {"missing folder, path must exist", In("nowhere/a.pi"), OFN_PATHMUSTEXIST, false},
        {"missing folder, nothing asked", In("nowhere/a.pi"), 0, true},
        {"a folder", In("folder"), kViewerFlags, false},
        {"existing file", In("a.pi"), kViewerFlags, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round, as a refused answer must leave the buffer empty and an earlier
        // accepted path would otherwise still be in it.
        std::memset(path_, 0, sizeof path_);
        record_.Flags = c.flags;
        QueueOpenFileNameAnswer(c.answer);
        EXPECT_EQ(GetOpenFileName(&record_) != 0, c.accepted);
        EXPECT_EQ(std::string(path_), c.accepted ? c.answer : "");
    }
}

TEST_F(OpenFileDialogTest, CancelLeavesTheRecordAlone) {
    StartIn("a.pi");
    // Differs from the 1 of SetUp, so a cancelled call that reset the index would be noticed.
    record_.nFilterIndex = 2;
    QueueOpenFileNameAnswer(std::nullopt);
    EXPECT_EQ(GetOpenFileName(&record_), 0);
    EXPECT_EQ(std::string(path_), In("a.pi"));
    EXPECT_EQ(record_.nFilterIndex, 2u);
}

TEST_F(OpenFileDialogTest, NamesAreTakenInTheStartingFolderWithTheDefaultExtension) {
    struct Case {
        const char* typed;
        const char* chosen;
    };
    // "picture" does not exist as typed, so BMP is added. "lower" gets the same extension but is
    // written back as "lower.bmp", the spelling on disk. "noext" exists as typed and is left
    // without an extension.
    for (const Case& c : {Case{"picture", "picture.BMP"}, Case{"lower", "lower.bmp"},
                          Case{"noext", "noext"}, Case{"a.pi", "a.pi"}}) {
        SCOPED_TRACE(c.typed);
        StartIn("a.pi");  // the previous choice names the folder
        QueueOpenFileNameAnswer(std::string(c.typed));
        EXPECT_NE(GetOpenFileName(&record_), 0);
        EXPECT_EQ(std::string(path_), In(c.chosen));
    }
}

TEST_F(OpenFileDialogTest, TheFilterIndexIsWrittenBack) {
    struct Case {
        DWORD given;
        DWORD written;
    };
    // The filter list has three pairs, so 1 to 3 are kept, while 0 and 4 lie outside and come back
    // as 1.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 1}}) {
        SCOPED_TRACE(c.given);
        record_.nFilterIndex = c.given;
        QueueOpenFileNameAnswer(In("a.pi"));
        ASSERT_NE(GetOpenFileName(&record_), 0);
        EXPECT_EQ(record_.nFilterIndex, c.written);
    }
}

TEST_F(OpenFileDialogTest, TraceLine) {
    HWND owner = MakeWindow(PlainClass(), false);
    record_.hwndOwner = owner;
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    QueueOpenFileNameAnswer(In("a.pi"));
    GetOpenFileName(&record_);
    SetWindowCallTrace(nullptr);
    EXPECT_EQ(trace, std::vector<std::string>{"GetOpenFileName(" + std::to_string(owner) +
                                              ", 1, , 256, 6148) = 1"});
}

// --- The real dialog, driven by a script --------------------------------------------------

TEST_F(OpenFileDialogTest, TheDialogShowsWhatTheRecordAsks) {
    HWND owner = MakeWindow(PlainClass());
    record_.hwndOwner = owner;
    record_.nFilterIndex = 2;
    StartIn("a.pi");
    OpenFileDialogView view;
    // The script gives the filter, the typed name and the view to fill. Without a name the dialog
    // is cancelled, so the call returns 0 but the view still shows how it was set up.
    ScriptNextOpenFileDialog({0, std::nullopt, &view});
    EXPECT_EQ(GetOpenFileName(&record_), 0);
    EXPECT_EQ(view.title, "ファイルを開く");
    // Only the first half of each filter pair is shown, with its spaces kept, including the one at
    // the end of the last text.
    EXPECT_EQ(view.filterTexts, (std::vector<std::string>{"ALL  (*.*)", "BMP  (*.BMP;*.DIB;*.RLE)",
                                                          "Pi   (*.PI) "}));
    EXPECT_EQ(view.filterIndex, 2);
    EXPECT_EQ(view.directory, directory_.string());
    EXPECT_EQ(view.fileName, "a.pi");
    EXPECT_FALSE(view.existingFilesOnly);  // the default extension is tried first

    // Without a default extension there is no second name to try, so the dialog itself can insist
    // on an existing file.
    record_.lpstrDefExt = nullptr;
    ScriptNextOpenFileDialog({0, std::nullopt, &view});
    GetOpenFileName(&record_);
    EXPECT_TRUE(view.existingFilesOnly);
}

TEST_F(OpenFileDialogTest, ATypedNameIsCheckedAndWrittenBackWithTheFilterUsed) {
    struct Case {
        const char* typed;
        DWORD filter;
        const char* chosen;  // null: refused
    };
    // The last row shows that the path is written back in its simplest form, without "folder/..".
    const Case cases[] = {
        {"a.pi", 3, "a.pi"},
        {"picture", 2, "picture.BMP"},
        {"missing.pi", 3, nullptr},
        {"folder/../a.pi", 1, "a.pi"},
    };
    HWND owner = MakeWindow(PlainClass());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        record_.hwndOwner = owner;
        record_.nFilterIndex = 1;
        // An accepted round overwrites the path and the index, so both are set again to values a
        // refusal must leave in place.
        StartIn("noext");
        OpenFileDialogView view;
        ScriptNextOpenFileDialog({c.filter, std::string(c.typed), &view});
        const BOOL chosen = GetOpenFileName(&record_);
        EXPECT_EQ(chosen != 0, c.chosen != nullptr);
        // A refusal and a cancel both make the call return 0. Only the view tells them apart.
        EXPECT_EQ(view.refused, c.chosen == nullptr);
        if (c.chosen) {
            EXPECT_EQ(std::string(path_), In(c.chosen));
            EXPECT_EQ(record_.nFilterIndex, c.filter);
        } else {
            EXPECT_EQ(std::string(path_), In("noext"));
            EXPECT_EQ(record_.nFilterIndex, 1u);
        }
    }
}

TEST_F(OpenFileDialogTest, TheOwnersMessagesAreHandledWhileTheDialogIsOpen) {
    HWND owner = MakeWindow(PlainClass());  // shown and invalid
    record_.hwndOwner = owner;
    // The test runs no message loop of its own, so this command and the owner's paint can be
    // delivered only while GetOpenFileName is running.
    PostMessage(owner, WM_COMMAND, 900, 0);
    ScriptNextOpenFileDialog({0, std::nullopt, nullptr});
    EXPECT_EQ(GetOpenFileName(&record_), 0);
    EXPECT_EQ(ReceivedNumbers(WM_COMMAND).size(), 1u);
    EXPECT_EQ(ReceivedNumbers(WM_PAINT).size(), 1u);
}

}  // namespace
}  // namespace mirelbok::test
