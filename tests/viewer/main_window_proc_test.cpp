// The viewer driven through its window messages: the real main window, its commands in both
// modes over PI and BMP files of every kind, what the viewer holds and releases, the layer
// calls it makes and in which order, the caption, the palette and what reaches the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "window/window.h"
#include "window/window_testing.h"
#include "resources/resources.h"
#include "tests/support/bmp_file_builder.h"
#include "tests/support/pi_stream_writer.h"
#include "viewer/viewer.h"

namespace mirelbok {
namespace {

using testing::Bytes;
using testing::PiHeaderFields;

// The same handle registers the class, creates the windows and is stored in viewerState.instance,
// so the dialog test can expect it back in the record's hInstance.
constexpr HINSTANCE kInstance = 0x2A;
constexpr int kCanvasWidth = 640;
constexpr int kCanvasHeight = 480;
// A 40-byte header, 256 table entries of 4 bytes and one byte per pixel: 40 + 1024 + 307200 =
// 308264 bytes. Rows need no padding because 640 is already a multiple of 4. The memory checks in
// DIRECT mode compare against this exact number.
constexpr DWORD kCanvasBlockSize = 40 + 4 * 256 + kCanvasWidth * kCanvasHeight;

// --- Pictures as the test knows them ----------------------------------------------------------

// The colours a picture must show, 0xRRGGBB, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    // Row-major lookup without a range check; ShowsPicture asks for a pixel only after testing
    // that it lies inside the picture.
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// Each channel is cut to its low 8 bits, so the generators may pass sums that run over 255 or
// below 0. A blue of -30, for instance, wraps to 226 instead of spilling into the neighbouring
// channels.
std::uint32_t Rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

// Distinct colours per index (the red values are all different), shifted by `seed` so that
// two files' colours never agree.
std::vector<std::uint32_t> MakeColours(int count, int seed) {
    std::vector<std::uint32_t> colours;
    // The red step 11 is odd, so i * 11 modulo 256 repeats no value within 256 entries; a wrong
    // index therefore always shows as a wrong colour. With seed 3, entry 1 is red 14, green 29 + 9
    // + 1 = 39 and blue 250 - 7 - 3 = 240, which is 0x0E27F0.
    for (int i = 0; i < count; ++i)
        colours.push_back(Rgb(i * 11 + seed, i * 29 + 3 * seed + 1, 250 - i * 7 - seed));
    return colours;
}

// A PI file: its pixels (colour indices) and where the file asks to be drawn.
struct PiPicture {
    int width = 16;
    int height = 8;
    int planes = 4;
    std::vector<std::uint32_t> colours;  // 2^planes entries
    std::vector<std::uint8_t> pixels;    // width * height, top row first
    int x = -1;                          // with x, y >= 0: a position block
    int y = -1;
    int transparent = -1;                // >= 0: a transparent-colour block
    // Returns a colour index, not a colour; PiImage and CanvasModel turn it into one through their
    // own tables. The caller keeps px and py inside the picture.
    std::uint8_t At(int px, int py) const { return pixels[static_cast<std::size_t>(py) * width + px]; }
};

// Builds a picture whose index moves by 3 per column and 5 per row, so a shift by one pixel or one
// row changes what is seen. With 4 planes and seed 3, pixel (2, 1) gets (6 + 5 + 3) % 16 = 14.
// Leaving x and y at -1 makes a file without a position block.
PiPicture MakePi(int width, int height, int planes, int seed, int x = -1, int y = -1) {
    PiPicture pi;
    pi.width = width;
    pi.height = height;
    pi.planes = planes;
    pi.colours = MakeColours(1 << planes, seed);
    pi.x = x;
    pi.y = y;
    const int colours = 1 << planes;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            pi.pixels.push_back(static_cast<std::uint8_t>((px * 3 + py * 5 + seed) % colours));
    return pi;
}

// Turns the picture's description into header fields. The optional blocks depend on the sentinels:
// a position is written only when both coordinates are given, a transparent colour only when it is
// not -1. Both go into the same extension, the position first.
PiHeaderFields HeaderOf(const PiPicture& pi) {
    PiHeaderFields header = testing::PiHeaderOfSize(pi.width, pi.height, pi.planes);
    for (std::uint32_t c : pi.colours) {
        // The palette is stored as red, green, blue bytes. The casts keep the low byte after each
        // shift, so 0x0E27F0 becomes 0E, 27, F0.
        header.palette.push_back(static_cast<std::uint8_t>(c >> 16));
        header.palette.push_back(static_cast<std::uint8_t>(c >> 8));
        header.palette.push_back(static_cast<std::uint8_t>(c));
    }
    if (pi.x >= 0 && pi.y >= 0) testing::AppendPositionBlock(header.extension, pi.x, pi.y);
    if (pi.transparent >= 0) testing::AppendTransparentBlock(header.extension, pi.transparent);
    return header;
}

Bytes PiFile(const PiPicture& pi) { return testing::WritePiFile(HeaderOf(pi), pi.pixels); }

// A picture of scattered colours, which takes several bits per pixel to store.
PiPicture MakeNoisePi(int width, int height, int planes, int seed, int x, int y) {
    // MakePi supplies the size, colours and position; its regular pixels are then overwritten one
    // by one below.
    PiPicture pi = MakePi(width, height, planes, seed, x, y);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(seed);
    for (std::uint8_t& p : pi.pixels) {
        // A linear congruential step on an unsigned value, whose overflow simply wraps. The same
        // seed gives the same pixels in each run, which keeps the cut made by TruncatedPiFile at
        // the same row.
        state = state * 1103515245u + 12345u;
        // The index is taken from bit 16 upwards because the low bits of such a generator repeat
        // after very short periods and would make the noise regular.
        p = static_cast<std::uint8_t>((state >> 16) % (1u << planes));
    }
    return pi;
}

// A PI file whose data ends early, and how many of its rows a decoder delivers.
struct CutPiFile {
    Bytes bytes;
    // Rows counted from the top, worked out from the bit positions in the stream rather than by
    // running a decoder.
    int rowsDelivered = 0;
};

// The file is cut to exactly one input fill: the read after it gets nothing and the decode
// ends there, without the fill's last byte. Rows come in groups of four; the group under
// way is dropped.
CutPiFile TruncatedPiFile(const PiPicture& pi) {
    constexpr std::size_t kFill = 40176;
    testing::PiStreamWriter writer(pi.width, pi.planes);
    // The first pixel pair goes into Fill and the copy after it, which is why the pair loop starts
    // at index 2.
    writer.Fill(pi.pixels[0], pi.pixels[1]);
    writer.Copy(testing::PositionCode::TwoUp, 1);
    std::vector<std::pair<int, int>> run;
    // Pixels are taken two at a time and i + 1 is read unchecked, so the picture needs an even
    // number of pixels; the 320 by 320 fixture has 102400.
    for (std::size_t i = 2; i < pi.pixels.size(); i += 2) run.emplace_back(pi.pixels[i], pi.pixels[i + 1]);
    writer.Run(testing::PositionCode::TwoUp, run);
    CutPiFile cut{testing::JoinFile(testing::WritePiHeader(HeaderOf(pi)), writer), 0};
    // The header's size is what remains of the whole file once the bytes of the bit stream are
    // taken off. It is needed because the cut is a file offset while the row positions are counted
    // in bits of the stream alone.
    const std::size_t header = cut.bytes.size() - writer.bits().bytes().size();
    if (cut.bytes.size() <= kFill) throw std::logic_error("the picture is too small to cut");
    // This must come after the header size is taken, since that is computed from the uncut length.
    cut.bytes.resize(kFill);

    // The data ends with the file: every row whose pixels the file's bits complete is shown,
    // including rows of a group of four left unfinished, and none from bytes past the end.
    const std::size_t usableBits = (kFill - header) * 8;
    // Gives the bit position at which the first `rows` rows are complete. It asks by pixel count,
    // rows times width, because the writer knows pixels and not row ends.
    auto rowEnd = [&](int rows) {
        return writer.BitsForPixels(static_cast<std::size_t>(rows) * pi.width);
    };
    // Counts single rows, so the result need not be a multiple of four. If rows ended at bits
    // 1000, 2000 and 3000 and 2500 bits were usable, the loop would stop at 2, and both distances
    // of 500 would pass the margin test below.
    int rows = 0;
    while (rows < pi.height && rowEnd(rows + 1) <= usableBits) ++rows;
    // Besides rejecting a useless fixture, this keeps the margin test from asking for a row beyond
    // the last one.
    if (rows == pi.height) throw std::logic_error("the cut leaves the picture whole");
    // Far enough from the cut on both sides that reading ahead by a code cannot matter.
    if (usableBits - rowEnd(rows) < 64 || rowEnd(rows + 1) - usableBits < 64)
        throw std::logic_error("the cut lies too close to the end of a row");
    cut.rowsDelivered = rows;
    return cut;
}

// Resolves the indices through the file's own colours and leaves position and transparent colour
// aside, as MAKE DIB is expected to show the picture by itself from the corner.
Image PiImage(const PiPicture& pi) {
    Image image{pi.width, pi.height, {}};
    for (std::uint8_t index : pi.pixels) image.rgb.push_back(pi.colours[index]);
    return image;
}

// A BMP file of the standard layout: header, `colours` table entries, bottom-up rows.
struct BmpPicture {
    int width = 0;
    int height = 0;
    int bitCount = 8;
    // Held apart from the size of the table so that a file can store 256 entries and still say 0.
    // The 8-bit and 4-bit fixtures do that and expect the viewer to fill in 256 and 16.
    DWORD clrUsedField = 0;             // what the file's biClrUsed says
    std::vector<std::uint32_t> table;   // the colour table as stored
    std::vector<std::uint32_t> pixels;  // indices up to 8 bits, 0xRRGGBB above; top row first
};

// Up to 8 bits the pixels are indices and the table must cover all of them, because BmpImage looks
// each one up unchecked: 16 entries for 4 bits, 256 for 8. Above 8 bits the pixels are colours and
// any table entries just take up room in the file.
BmpPicture MakeBmp(int width, int height, int bitCount, int tableEntries, DWORD clrUsedField,
                   int seed) {
    BmpPicture bmp{width, height, bitCount, clrUsedField, MakeColours(tableEntries, seed), {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The modulus keeps indices within the bit depth. At 4 bits with seed 11, pixel (1, 2)
            // is (7 + 6 + 11) % 16 = 8.
            if (bitCount <= 8)
                bmp.pixels.push_back(static_cast<std::uint32_t>((x * 7 + y * 3 + seed) % (1 << bitCount)));
            else
                bmp.pixels.push_back(Rgb(x * 40 + seed, y * 60 + 5, 200 - x * 10 - y * 20));
        }
    return bmp;
}

Bytes BmpFile(const BmpPicture& bmp) {
    return testing::BuildBmpFile(bmp.width, bmp.height, bmp.pixels, bmp.table,
                                 {.bitCount = static_cast<std::uint16_t>(bmp.bitCount),
                                  .clrUsed = bmp.clrUsedField,
                                  .tableEntries = static_cast<int>(bmp.table.size())});
}

Image BmpImage(const BmpPicture& bmp) {
    Image image{bmp.width, bmp.height, {}};
    // Beyond 8 bits the stored pixel is the expected colour itself; a stored table must have no
    // influence on it.
    for (std::uint32_t p : bmp.pixels) image.rgb.push_back(bmp.bitCount <= 8 ? bmp.table[p] : p);
    return image;
}

// The 216 colours a picture of more than 8 bits per pixel is painted through.
std::vector<std::uint32_t> ColourCube() {
    // Blue varies fastest, so red step r, green step g and blue step b land at entry 36r + 6g + b.
    // Steps 1, 2, 3 give entry 51 with the colour (51, 102, 153). The order matters because the
    // tests compare the palette entry by entry.
    std::vector<std::uint32_t> cube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) cube.push_back(Rgb(51 * r, 51 * g, 51 * b));
    return cube;
}

// The DIRECT canvas as the viewer must keep it: indices and colour table.
struct CanvasModel {
    // Kept with the top row first, the reverse of the block the viewer holds; CanvasIndices turns
    // the block round before the two are compared. Index 0 together with an all-zero table makes a
    // new model a black canvas.
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(kCanvasWidth * kCanvasHeight, 0);
    std::vector<std::uint32_t> table = std::vector<std::uint32_t>(256, 0);

    // Draws the first `rows` rows of the file at its position, cut at the edges, leaving the
    // canvas alone under its transparent colour; its colours go over the first entries.
    void Draw(const PiPicture& pi, int rows = -1) {
        // A negative count stands for the whole picture; a truncated file passes the number of
        // rows it delivers.
        if (rows < 0) rows = pi.height;
        // A file without a position block has -1 here and is drawn from the corner.
        const int left = pi.x < 0 ? 0 : pi.x;
        const int top = pi.y < 0 ? 0 : pi.y;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < pi.width; ++x) {
                const int cx = left + x;
                const int cy = top + y;
                // Checking the right and bottom edges is enough, since left and top have been
                // raised to at least 0.
                if (cx >= kCanvasWidth || cy >= kCanvasHeight) continue;
                // Without a transparent colour the field is -1, which no 8-bit index can equal, so
                // nothing is skipped.
                if (pi.At(x, y) == pi.transparent) continue;
                index[static_cast<std::size_t>(cy) * kCanvasWidth + cx] = pi.At(x, y);
            }
        // The colours are taken over whatever the number of rows, so a truncated file changes the
        // table as much as a whole one. A 16-colour file replaces entries 0 to 15 and leaves 16 to
        // 255 to the pictures before it.
        for (std::size_t i = 0; i < pi.colours.size(); ++i) table[i] = pi.colours[i];
    }

    // Colours are looked up at the moment of the call, so pixels drawn earlier take on whatever a
    // later file has put into the table.
    Image Shown() const {
        Image image{kCanvasWidth, kCanvasHeight, {}};
        for (std::uint8_t i : index) image.rgb.push_back(table[i]);
        return image;
    }
};

// --- Looking at the window ----------------------------------------------------------------------

std::string CallName(const std::string& line) { return line.substr(0, line.find('(')); }

// Reduces a trace to its order of calls. Each line is cut at its first bracket, so
// "InvalidateRect(5, null, 1)" becomes "InvalidateRect", and handles that differ from run to run
// drop out.
std::vector<std::string> CallNames(const std::vector<std::string>& trace) {
    std::vector<std::string> names;
    for (const std::string& line : trace) names.push_back(CallName(line));
    return names;
}

// Compares whole lines. A call traced with a result, such as one ending in " = 0", is found only
// if the result is part of the text asked for.
bool Contains(const std::vector<std::string>& trace, const std::string& line) {
    for (const std::string& l : trace)
        if (l == line) return true;
    return false;
}

// Every pixel of the client area: the picture's colours from the top-left corner (its
// first `rowsKnown` rows; the rest of the picture is not looked at), the workspace colour
// everywhere else.
::testing::AssertionResult ShowsPicture(const Capture& shot, const Image& picture,
                                        int rowsKnown = -1) {
    // With an empty capture the loops below would check nothing and report success.
    if (shot.width <= 0 || shot.height <= 0)
        return ::testing::AssertionFailure() << "nothing was captured";
    if (rowsKnown < 0) rowsKnown = picture.height;
    const std::uint32_t workspace = AppWorkspaceColour();
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            // An empty Image has no inside at all, so passing Image{} demands the workspace colour
            // over the whole client area.
            const bool inside = x < picture.width && y < picture.height;
            // The skip applies inside the picture alone; the background to the right of the
            // unknown rows is still checked.
            if (inside && y >= rowsKnown) continue;
            const std::uint32_t expected = inside ? picture.At(x, y) : workspace;
            // The top byte of a captured pixel carries no colour and is masked off before the
            // comparison.
            const std::uint32_t actual = shot.pixels[static_cast<std::size_t>(y) * shot.width + x] & 0xFFFFFF;
            if (actual != expected) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, expected %06X (%s)", x, y,
                              actual, expected, inside ? "picture" : "background");
                return ::testing::AssertionFailure() << text;
            }
        }
    return ::testing::AssertionSuccess();
}

std::vector<std::uint32_t> PaletteColours(HPALETTE palette) {
    std::array<PALETTEENTRY, 256> entries{};
    // The returned count decides how many colours come back. The lifetime tests rely on this: a
    // palette that has been deleted yields an empty list.
    const UINT count = GetPaletteEntries(palette, 0, 256, entries.data());
    std::vector<std::uint32_t> colours;
    for (UINT i = 0; i < count && i < 256; ++i) {
        // A palette entry with any flag set fails the calling test, so each comparison of palette
        // colours also checks the flags.
        EXPECT_EQ(entries[i].peFlags, 0) << "entry " << i;
        colours.push_back(Rgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
    }
    return colours;
}

std::string Caption(HWND window) {
    // Longer than the 256 bytes the dialog record allows for a path, so a path used as caption is
    // not cut short here.
    char text[300] = {};
    GetWindowText(window, text, sizeof text);
    return text;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Some cases place files in folders such as pics.new, which do not exist yet in the fresh test
    // folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The canvas rows as indices, top row first, read from the block the viewer holds.
std::vector<std::uint8_t> CanvasIndices() {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < kCanvasHeight; ++y) {
        // The block stores the bottom row first, so screen row y lies (479 - y) * 640 bytes in;
        // row 0 starts at 306560. A canvas must be held when this is called, since
        // viewerState.bits is followed unchecked.
        const BYTE* row = viewerState.bits + static_cast<std::size_t>(kCanvasHeight - 1 - y) * kCanvasWidth;
        rows.insert(rows.end(), row, row + kCanvasWidth);
    }
    return rows;
}

std::vector<std::uint32_t> CanvasTable() {
    std::vector<std::uint32_t> table;
    // The table follows the 40-byte header directly. Each entry is stored as blue, green, red and
    // a reserved byte, hence the reversed indices; the reserved byte is not compared.
    const BYTE* q = reinterpret_cast<const BYTE*>(viewerState.header) + 40;
    for (int i = 0; i < 256; ++i, q += 4) table.push_back(Rgb(q[2], q[1], q[0]));
    return table;
}

// The window class is registered once for the whole test program.
void RegisterOnce() {
    // A function-local static is initialised on the first call only, so each test can ask for the
    // class without registering it twice. A second registration returns 0, as the creation test
    // shows.
    static const WORD registered = RegisterMainClass(kInstance);
    ASSERT_NE(registered, 0);
}

// Gives each test its own folder and its own window over the one global viewerState. Tests act
// through Command and Open, which return the calls traced, and then compare viewerState, the
// memory in use relative to baseline_ and the captured client area.
class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
        char pattern[] = "/tmp/mirelbok-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Set before the window exists: creating a window resets most of the state but leaves the
        // instance as it finds it.
        viewerState.instance = kInstance;
        RegisterOnce();
        // Taken before the window is made, so that later differences count what the viewer holds
        // and not blocks that were in use already.
        baseline_ = GlobalMemoryInUse();
        window_ = CreateMainWindow(kInstance, SW_SHOWNORMAL);
        ASSERT_NE(window_, 0);
        // Room for the whole canvas and a margin of background around it.
        ASSERT_NE(ResizeClientArea(window_, kCanvasWidth + 24, kCanvasHeight + 16), 0);
    }

    void TearDown() override {
        // Trace vectors are locals of the code under test's callers. When an assertion leaves a
        // test early the trace may still point at one, so it is switched off before the calls
        // below could write to it.
        SetWindowCallTrace(nullptr);
        // Lifts a limit that a test set and did not get round to removing, which would otherwise
        // make allocations fail in the tests after it.
        SetGlobalMemoryLimit(0);
        // Tests that end the window themselves set destroyed_, and the handle is then left alone.
        if (window_ && !destroyed_) DestroyWindow(window_);
        ProcessPendingEvents();
        std::filesystem::remove_all(folder_);
    }

    // Writes the file into the test's folder and returns its full path, the form in which the
    // dialog answers and the caption shows it.
    std::string Place(const std::string& relative, const Bytes& bytes) {
        const std::filesystem::path path = folder_ / relative;
        WriteFile(path, bytes);
        return path.string();
    }

    // Runs one WM_COMMAND straight through the procedure and returns the layer calls it made.
    std::vector<std::string> Command(WPARAM command) {
        std::vector<std::string> trace;
        // Tracing covers just this one call. The procedure is called directly rather than through
        // the queue, so paint messages that are waiting do not mix their lines into the result.
        SetWindowCallTrace(&trace);
        EXPECT_EQ(MAINWNDPROC(window_, WM_COMMAND, command, 0), 0);
        SetWindowCallTrace(nullptr);
        return trace;
    }

    // FILE, OPEN with the dialog answered by `path` (nullopt: cancelled).
    std::vector<std::string> Open(std::optional<std::string> path) {
        // The answer has to be queued before the command runs, because the procedure opens the
        // dialog inside the call.
        QueueOpenFileNameAnswer(std::move(path));
        return Command(IDM_OPEN);
    }

    Capture Screen() {
        // The commands merely mark the window for repainting; without this the capture would show
        // what was there before.
        UpdateWindow(window_);
        return CaptureClientArea(window_);
    }

    // The window handle is the first argument, so `arguments` has to bring its own leading comma.
    // For window 5, InvalidateLine gives "InvalidateRect(5, null, 1)".
    std::string Line(const char* call, const std::string& arguments) const {
        return std::string(call) + "(" + std::to_string(window_) + arguments + ")";
    }
    // The null rectangle means the whole client area and the 1 asks for the background to be
    // erased, which removes a previous picture larger than the new one.
    std::string InvalidateLine() const { return Line("InvalidateRect", ", null, 1"); }

    std::filesystem::path folder_;
    std::size_t baseline_ = 0;
    HWND window_ = 0;
    // Set by a test once the window is gone, so that TearDown does not destroy it a second time.
    bool destroyed_ = false;
};

// --- The commands over every kind of file, in both modes -------------------------------------------

enum class FileKind { Pi16, Pi256, Bmp8, Bmp4, Bmp24, Bmp24TenColours, BadPi, TruncatedPi, Missing };

// Picks the branch of the open test. The first three belong to MAKE DIB, where each accepted file
// replaces the picture; the next three to DIRECT, where one canvas lives on from file to file.
enum class Outcome {
    Shown,          // MAKE DIB: the file's picture alone, with its own palette
    Truncated,      // MAKE DIB: the file's picture of full size, the rows decoded drawn
    NoPicture,      // MAKE DIB: the previous picture gone, no palette, only the background
    OnCanvas,       // DIRECT: drawn over the canvas at the file's position
    TruncatedOnCanvas,  // DIRECT: the rows decoded drawn over the canvas, the rest kept
    CanvasKept,     // DIRECT: the canvas as it was, the palette rebuilt from it
    Refused,        // the dialog did not accept the path: nothing happens at all
};

// The contents come from `kind` and the name from `path`, and the two are chosen independently.
// That is how a BMP file can be offered under the name bmp.pi, or a good PI file as a.txt.
struct OpenCase {
    const char* name;
    WPARAM mode;
    FileKind kind;
    const char* path;  // inside the test's folder
    Outcome outcome;
};

// What a fixture file is and what the viewer must make of it when it loads it.
struct Fixture {
    Bytes bytes;
    // Filled for the PI kinds only. The canvas outcomes that draw something dereference it, so
    // they need a PI kind in the table.
    std::optional<PiPicture> pi;
    Image image;
    DWORD clrUsed = 0;                   // biClrUsed after the viewer completed it
    std::size_t rowsOffset = 0;          // bits - header
    std::vector<std::uint32_t> palette;  // the logical palette's colours
    int rowsKnown = -1;                  // rows that must show; -1: all
};

Fixture MakeFixture(FileKind kind) {
    Fixture f;
    // Derives the expectations from the picture: 4 planes give 16 colours and rows 40 + 64 = 104
    // bytes after the header, 8 planes give 256 colours and rows 1064 bytes after it.
    auto fromPi = [&f](const PiPicture& pi, bool truncated) {
        if (truncated) {
            const CutPiFile cut = TruncatedPiFile(pi);
            f.bytes = cut.bytes;
            f.rowsKnown = cut.rowsDelivered;
        } else {
            f.bytes = PiFile(pi);
        }
        f.pi = pi;
        f.image = PiImage(pi);
        f.clrUsed = 1u << pi.planes;
        f.rowsOffset = 40 + 4 * f.clrUsed;
        f.palette = pi.colours;
    };
    // The colour count and the palette are passed in, because for a BMP neither follows from the
    // file's fields alone: the count may have been completed, and above 8 bits the palette is the
    // colour cube.
    auto fromBmp = [&f](const BmpPicture& bmp, DWORD clrUsed, std::vector<std::uint32_t> palette) {
        f.bytes = BmpFile(bmp);
        f.image = BmpImage(bmp);
        f.clrUsed = clrUsed;
        f.rowsOffset = 40 + 4 * clrUsed;
        f.palette = std::move(palette);
    };
    switch (kind) {
    case FileKind::Pi16:
        // The position 10, 6 tells the modes apart: on the canvas the file is expected there, in
        // MAKE DIB from the top-left corner.
        fromPi(MakePi(16, 8, 4, 3, 10, 6), false);
        break;
    case FileKind::Pi256:
        fromPi(MakePi(24, 6, 8, 5, 30, 2), false);
        break;
    case FileKind::TruncatedPi:
        // Regular pixels might compress too well; the noise makes the file long enough to be cut
        // at 40176 bytes with rows missing.
        fromPi(MakeNoisePi(320, 320, 4, 9, 4, 20), true);
        break;
    case FileKind::BadPi: {
        // The file is valid apart from the one byte changed below, so nothing else can account for
        // its being rejected.
        fromPi(MakePi(16, 8, 4, 3, 10, 6), false);
        f.bytes[1] = 'x';  // "Px": not a PI file
        break;
    }
    case FileKind::Bmp8: {
        const BmpPicture bmp = MakeBmp(5, 3, 8, 256, 0, 7);
        fromBmp(bmp, 256, bmp.table);
        break;
    }
    case FileKind::Bmp4: {
        const BmpPicture bmp = MakeBmp(5, 3, 4, 16, 0, 11);
        fromBmp(bmp, 16, bmp.table);
        break;
    }
    case FileKind::Bmp24:
        fromBmp(MakeBmp(3, 2, 24, 0, 0, 13), 0, ColourCube());
        break;
    case FileKind::Bmp24TenColours:
        // The ten stored entries stay between header and rows, so the rows are expected 40 + 4 *
        // 10 = 80 bytes in, yet the palette is the cube and not those ten colours.
        fromBmp(MakeBmp(3, 2, 24, 10, 10, 17), 10, ColourCube());
        break;
    // Everything stays empty; the test builds a path for this kind but writes no file.
    case FileKind::Missing:
        break;
    }
    return f;
}

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenTest : public ViewerWindowTest, public ::testing::WithParamInterface<OpenCase> {};

constexpr WPARAM MAKEDIB = IDM_MAKEDIB;
constexpr WPARAM DIRECT = IDM_DIRECT;

// One row per test. The names become part of the test names, so they must be unique and made of
// letters, digits and underscores. Rows with the same kind but different paths show that the
// viewer chooses by extension first and by contents afterwards.
const OpenCase kOpenCases[] = {
    {"pi16", MAKEDIB, FileKind::Pi16, "a.pi", Outcome::Shown},
    {"pi256", MAKEDIB, FileKind::Pi256, "B.PI", Outcome::Shown},
    {"pi_mixed_case", MAKEDIB, FileKind::Pi16, "A.Pi", Outcome::Shown},
    {"bmp8_colour_count_completed", MAKEDIB, FileKind::Bmp8, "p8.bmp", Outcome::Shown},
    {"bmp_mixed_case", MAKEDIB, FileKind::Bmp8, "A.Bmp", Outcome::Shown},
    {"bmp4_colour_count_completed", MAKEDIB, FileKind::Bmp4, "p4.BMP", Outcome::Shown},
    {"bmp24_no_table", MAKEDIB, FileKind::Bmp24, "p24.bmp", Outcome::Shown},
    {"bmp24_ten_table_entries", MAKEDIB, FileKind::Bmp24TenColours, "p24t.bmp", Outcome::Shown},
    {"dib_read_as_bmp", MAKEDIB, FileKind::Bmp8, "p8.dib", Outcome::Shown},
    {"rle_read_as_bmp", MAKEDIB, FileKind::Bmp4, "P4.RLE", Outcome::Shown},
    {"dotted_directory", MAKEDIB, FileKind::Pi16, "pics.new/a.pi", Outcome::Shown},
    {"dotted_directory_name_without_dot", MAKEDIB, FileKind::Pi16, "pics.pi/picture", Outcome::NoPicture},
    {"unknown_extension", MAKEDIB, FileKind::Pi16, "a.txt", Outcome::NoPicture},
    {"no_dot", MAKEDIB, FileKind::Pi16, "picture", Outcome::NoPicture},
    {"pi_then_bak", MAKEDIB, FileKind::Pi16, "A.PI.BAK", Outcome::NoPicture},
    {"bmp_named_pi", MAKEDIB, FileKind::Bmp8, "bmp.pi", Outcome::NoPicture},
    {"bad_pi", MAKEDIB, FileKind::BadPi, "bad.pi", Outcome::NoPicture},
    {"truncated_pi", MAKEDIB, FileKind::TruncatedPi, "cut.pi", Outcome::Truncated},
    {"missing_file", MAKEDIB, FileKind::Missing, "gone.pi", Outcome::Refused},

    {"direct_pi16", DIRECT, FileKind::Pi16, "a.pi", Outcome::OnCanvas},
    {"direct_pi256", DIRECT, FileKind::Pi256, "B.PI", Outcome::OnCanvas},
    {"direct_pi_mixed_case", DIRECT, FileKind::Pi16, "A.pi", Outcome::OnCanvas},
    {"direct_dotted_directory", DIRECT, FileKind::Pi16, "pics.new/a.pi", Outcome::OnCanvas},
    {"direct_bmp_not_loaded", DIRECT, FileKind::Bmp8, "p8.bmp", Outcome::CanvasKept},
    {"direct_dib_not_loaded", DIRECT, FileKind::Bmp8, "p8.dib", Outcome::CanvasKept},
    {"direct_unknown_extension", DIRECT, FileKind::Pi16, "a.txt", Outcome::CanvasKept},
    {"direct_no_dot", DIRECT, FileKind::Pi16, "picture", Outcome::CanvasKept},
    {"direct_pi_then_bak", DIRECT, FileKind::Pi16, "A.PI.BAK", Outcome::CanvasKept},
    {"direct_bad_pi", DIRECT, FileKind::BadPi, "bad.pi", Outcome::CanvasKept},
    {"direct_truncated_pi", DIRECT, FileKind::TruncatedPi, "cut.pi", Outcome::TruncatedOnCanvas},
    {"direct_missing_file", DIRECT, FileKind::Missing, "gone.pi", Outcome::Refused},
};

TEST_P(OpenTest, OpenGivesWhatTheFileAndModeCallFor) {
    const OpenCase& c = GetParam();
    const Fixture file = MakeFixture(c.kind);
    const std::string path = c.kind == FileKind::Missing ? (folder_ / c.path).string()
                                                         : Place(c.path, file.bytes);

    // Before: something on show that the open must release, keep or draw over.
    const BmpPicture prior = MakeBmp(6, 5, 8, 256, 0, 1);
    // At 20 by 12 from the corner it overlaps the 16-colour file drawn at (10, 6), in columns 10
    // to 19 and rows 6 to 11. The comparison thus covers pixels drawn over as well as pixels kept.
    PiPicture priorPi = MakePi(20, 12, 4, 2, 0, 0);
    CanvasModel canvas;
    if (c.mode == MAKEDIB) {
        Open(Place("prior.bmp", BmpFile(prior)));
    } else {
        // The mode comes first: the command makes the canvas that the PI file is then drawn on.
        Command(IDM_DIRECT);
        Open(Place("prior.pi", PiFile(priorPi)));
        canvas.Draw(priorPi);
    }
    ASSERT_NE(viewerState.header, nullptr);
    // The old handles are remembered because the outcomes differ on them: the canvas block must
    // survive an open in DIRECT, while the palette is replaced in both modes.
    const HGLOBAL blockBefore = viewerState.imageBlock;
    const HPALETTE paletteBefore = viewerState.palette;
    const std::string captionBefore = Caption(window_);
    ASSERT_NE(paletteBefore, 0);

    // Makes sure the fixture really stops part of the way down; with no rows or all rows known,
    // the truncated cases would prove nothing.
    if (c.kind == FileKind::TruncatedPi) {
        ASSERT_GT(file.rowsKnown, 0);
        ASSERT_LT(file.rowsKnown, file.image.height);
    }

    const std::vector<std::string> trace = Open(path);

    // Handled first and left early, since the checks after it expect a new caption, a deleted
    // palette and a repaint, none of which may happen here.
    if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(CallNames(trace), std::vector<std::string>{"GetOpenFileName"});
        EXPECT_EQ(Caption(window_), captionBefore);
        EXPECT_EQ(viewerState.imageBlock, blockBefore);
        EXPECT_EQ(viewerState.palette, paletteBefore);
        EXPECT_EQ(viewerState.mode, c.mode);
        return;
    }

    EXPECT_EQ(Caption(window_), path);
    EXPECT_EQ(viewerState.mode, c.mode);
    ASSERT_FALSE(trace.empty());
    // The repaint request comes last, when picture and palette are already the new ones.
    EXPECT_EQ(trace.back(), InvalidateLine());
    const std::string setText = Line("SetWindowText", ", " + path);
    // Built from the handle saved before the open, so it is the earlier palette that must have
    // been deleted and not some other object.
    const std::string deletePalette = "DeleteObject(" + std::to_string(paletteBefore) + ")";
    EXPECT_TRUE(Contains(trace, setText)) << setText;
    EXPECT_TRUE(Contains(trace, deletePalette)) << deletePalette;

    switch (c.outcome) {
    case Outcome::Shown:
    case Outcome::Truncated: {
        // The full order of a successful open: caption, old palette out, new palette in, repaint.
        // The comparison is exact, so any extra call recorded would fail as well.
        EXPECT_EQ(CallNames(trace), (std::vector<std::string>{"GetOpenFileName", "SetWindowText",
                                                              "DeleteObject", "CreatePalette",
                                                              "InvalidateRect"}));
        ASSERT_NE(viewerState.imageBlock, 0);
        ASSERT_NE(viewerState.header, nullptr);
        const BITMAPINFOHEADER& header = *viewerState.header;
        EXPECT_EQ(header.biWidth, file.image.width);
        EXPECT_EQ(header.biHeight, file.image.height);
        EXPECT_EQ(header.biClrUsed, file.clrUsed);
        EXPECT_EQ(viewerState.bits - reinterpret_cast<BYTE*>(viewerState.header),
                  static_cast<std::ptrdiff_t>(file.rowsOffset));
        // The prior picture is gone: only the new block is held.
        EXPECT_EQ(GlobalMemoryInUse(), baseline_ + GlobalSize(viewerState.imageBlock));
        EXPECT_EQ(PaletteColours(viewerState.palette), file.palette);
        // For a truncated file the rows below rowsKnown are skipped on the screen and checked in
        // the block instead.
        EXPECT_TRUE(ShowsPicture(Screen(), file.image, file.rowsKnown));
        if (c.outcome == Outcome::Truncated) {
            // Below the rows the file's bytes complete the picture is colour 0, not rows made
            // of bytes that are not in the file.
            const std::size_t stride = (static_cast<std::size_t>(file.image.width) + 3) & ~std::size_t{3};
            // DIB rows are padded to 4 bytes and stored from the bottom up. For the 320-pixel
            // fixture the stride is (320 + 3) & ~3 = 320, and row y starts (319 - y) * 320 bytes
            // in.
            for (int y = file.rowsKnown; y < file.image.height; ++y) {
                const BYTE* row = viewerState.bits + (file.image.height - 1 - y) * stride;
                // Counting zeros over the width leaves any padding out of the check. ASSERT stops
                // at the first bad row instead of reporting up to 320 of them.
                ASSERT_EQ(std::count(row, row + file.image.width, 0), file.image.width) << "row " << y;
            }
        }
        break;
    }
    case Outcome::NoPicture:
        // The old palette goes although nothing replaces it, so CreatePalette is missing from this
        // list.
        EXPECT_EQ(CallNames(trace), (std::vector<std::string>{"GetOpenFileName", "SetWindowText",
                                                              "DeleteObject", "InvalidateRect"}));
        EXPECT_EQ(viewerState.imageBlock, 0);
        EXPECT_EQ(viewerState.header, nullptr);
        EXPECT_EQ(viewerState.palette, 0);
        EXPECT_EQ(GlobalMemoryInUse(), baseline_);
        EXPECT_TRUE(ShowsPicture(Screen(), Image{}));
        break;
    case Outcome::OnCanvas:
    case Outcome::TruncatedOnCanvas:
    case Outcome::CanvasKept: {
        // The same calls are expected when the file was not drawn: the palette is made anew from
        // the canvas table either way.
        EXPECT_EQ(CallNames(trace), (std::vector<std::string>{"GetOpenFileName", "SetWindowText",
                                                              "DeleteObject", "CreatePalette",
                                                              "InvalidateRect"}));
        // The palette covers the whole canvas table, even when the file just opened has 16
        // colours.
        EXPECT_TRUE(Contains(trace, "CreatePalette(256)"));
        if (c.outcome == Outcome::OnCanvas) canvas.Draw(*file.pi);
        if (c.outcome == Outcome::TruncatedOnCanvas) canvas.Draw(*file.pi, file.rowsKnown);
        // Drawing happens in the existing block; a new one would lose the pictures laid down
        // before.
        EXPECT_EQ(viewerState.imageBlock, blockBefore);
        ASSERT_NE(viewerState.header, nullptr);
        EXPECT_EQ(viewerState.header->biClrUsed, 256u);
        EXPECT_EQ(GlobalMemoryInUse(), baseline_ + kCanvasBlockSize);
        // Compared inside EXPECT_TRUE so that a failure does not print two lists of 307200
        // indices.
        EXPECT_TRUE(CanvasIndices() == canvas.index) << "canvas pixels differ";
        EXPECT_EQ(CanvasTable(), canvas.table);
        EXPECT_EQ(PaletteColours(viewerState.palette), canvas.table);
        EXPECT_TRUE(ShowsPicture(Screen(), canvas.Shown()));
        break;
    }
    case Outcome::Refused:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             return std::string(info.param.name);
                         });

// --- DIRECT: pictures laid over one another ----------------------------------------------------

TEST_F(ViewerWindowTest, DirectOverlayShowsTheFirstFileThroughTheSecondsTransparentColour) {
    PiPicture first = MakePi(32, 16, 4, 4, 8, 8);
    PiPicture second = MakePi(16, 8, 4, 6, 16, 12);  // inside the first
    // Pixel (0, 0) of the second picture has index 6, its seed, and that index becomes the
    // transparent one. It occurs once in each of the 8 rows, because the column step 3 runs
    // through all 16 indices in 16 columns; the check below therefore finds 8.
    second.transparent = second.pixels[0];
    ASSERT_GT(std::count(second.pixels.begin(), second.pixels.end(), second.transparent), 4);
    Command(IDM_DIRECT);
    Open(Place("first.pi", PiFile(first)));
    Open(Place("second.pi", PiFile(second)));

    CanvasModel canvas;
    canvas.Draw(first);
    canvas.Draw(second);
    // Spot checks that the model lets the first show through where the second is clear.
    ASSERT_EQ(canvas.index[12 * kCanvasWidth + 16], first.At(8, 4));
    // Canvas pixel (17, 12) is pixel (1, 0) of the second picture, index 3 + 6 = 9, where the
    // first has (27 + 20 + 4) % 16 = 3. One column to the left the second is clear and the first's
    // index 0 remains.
    ASSERT_NE(canvas.index[12 * kCanvasWidth + 17], first.At(9, 4));

    EXPECT_TRUE(CanvasIndices() == canvas.index) << "canvas pixels differ";
    // The second file's colours cover entries 0 to 15, so the first picture's pixels that show
    // through are seen in the second file's colours.
    EXPECT_EQ(PaletteColours(viewerState.palette), canvas.table);
    EXPECT_TRUE(ShowsPicture(Screen(), canvas.Shown()));
}

TEST_F(ViewerWindowTest, DirectColourTableTakeoverRecoloursTheEarlierPicture) {
    // 256 colours first, then 16: the first file's pixels of index 0 to 15 take the second
    // file's colours, the others keep the first file's.
    const PiPicture first = MakePi(40, 20, 8, 8, 0, 0);
    // Placed at (100, 100), clear of the 40 by 20 first picture, so any change there comes from
    // the table and not from pixels drawn over it.
    const PiPicture second = MakePi(8, 4, 4, 20, 100, 100);
    Command(IDM_DIRECT);
    Open(Place("first.pi", PiFile(first)));
    Open(Place("second.pi", PiFile(second)));

    // The expected table is the first file's 256 colours with the first 16 replaced.
    std::vector<std::uint32_t> table = first.colours;
    std::copy(second.colours.begin(), second.colours.end(), table.begin());
    EXPECT_EQ(CanvasTable(), table);
    EXPECT_EQ(PaletteColours(viewerState.palette), table);

    const Capture shot = Screen();
    // The loop below indexes the capture directly, so the capture has to be at least as large as
    // the picture.
    ASSERT_GE(shot.width, first.width);
    ASSERT_GE(shot.height, first.height);
    int recoloured = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x) {
            // Pixel (0, 0) has index 8 and must have changed colour; pixel (3, 0) has index 9 + 8
            // = 17 and must have kept the first file's.
            const std::uint8_t index = first.At(x, y);
            recoloured += index < 16;
            ASSERT_EQ(shot.pixels[y * shot.width + x] & 0xFFFFFF, table[index])
                << "(" << x << ", " << y << ") index " << int(index);
        }
    // Guards against a fixture without low indices, for which the loop would pass without testing
    // any takeover.
    EXPECT_GT(recoloured, 0);
}

TEST_F(ViewerWindowTest, DirectTwiceGivesAFreshBlackCanvasAndKeepsThePalette) {
    Command(IDM_DIRECT);
    const PiPicture pi = MakePi(16, 8, 4, 3, 0, 0);
    Open(Place("a.pi", PiFile(pi)));
    const HPALETTE palette = viewerState.palette;

    const std::vector<std::string> trace = Command(IDM_DIRECT);

    // One repaint request and nothing else: the mode command neither deletes nor creates a
    // palette.
    EXPECT_EQ(trace, std::vector<std::string>{InvalidateLine()});
    EXPECT_EQ(viewerState.mode, IDM_DIRECT);
    EXPECT_EQ(viewerState.palette, palette);
    // The palette still carries the file's first colour although the canvas table has gone back to
    // zero, so the two disagree until the next file is opened.
    EXPECT_EQ(PaletteColours(palette).front(), pi.colours.front());
    // Exactly one canvas is held, which means the first was released and not merely replaced.
    EXPECT_EQ(GlobalMemoryInUse(), baseline_ + kCanvasBlockSize);
    ASSERT_NE(viewerState.header, nullptr);
    // The rows start after the 40-byte header and the 1024-byte table.
    EXPECT_EQ(viewerState.bits, reinterpret_cast<BYTE*>(viewerState.header) + 1064);
    EXPECT_TRUE(CanvasIndices() == CanvasModel{}.index) << "the canvas is not blank";
    EXPECT_EQ(CanvasTable(), CanvasModel{}.table);
    EXPECT_TRUE(ShowsPicture(Screen(), CanvasModel{}.Shown()));
}

TEST_F(ViewerWindowTest, CanvasHeaderHoldsTheFieldsOfA640By480PictureAndZerosElsewhere) {
    Command(IDM_DIRECT);
    ASSERT_NE(viewerState.header, nullptr);
    const BITMAPINFOHEADER& h = *viewerState.header;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 640);
    EXPECT_EQ(h.biHeight, 480);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, BI_RGB);
    // 640 * 480, the rows alone without header and table.
    EXPECT_EQ(h.biSizeImage, 307200u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(GlobalSize(viewerState.imageBlock), kCanvasBlockSize);
}

TEST_F(ViewerWindowTest, CanvasThatCannotBeAllocatedLeavesNoPictureAndLaterOpensDrawNothing) {
    Open(Place("a.bmp", BmpFile(MakeBmp(5, 3, 8, 256, 0, 7))));
    // The canvas needs 308264 bytes. The BMP block on show is far smaller than that, so the
    // allocation fails whether or not that block is released first.
    SetGlobalMemoryLimit(GlobalMemoryInUse() + 4096);

    const std::vector<std::string> trace = Command(IDM_DIRECT);
    EXPECT_EQ(trace, std::vector<std::string>{InvalidateLine()});
    EXPECT_EQ(viewerState.mode, IDM_DIRECT);
    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(viewerState.header, nullptr);
    // The old picture is gone even though no canvas could take its place.
    EXPECT_EQ(GlobalMemoryInUse(), baseline_);
    // Lifted before the next open, so that the missing picture there is due to the missing canvas
    // and not to the limit.
    SetGlobalMemoryLimit(0);

    // Without a canvas a PI file has nowhere to go: no picture is made for it.
    const std::vector<std::string> openTrace = Open(Place("b.pi", PiFile(MakePi(16, 8, 4, 3))));
    // The palette deleted here is the BMP's, which the failed mode change had left in place.
    EXPECT_EQ(CallNames(openTrace), (std::vector<std::string>{"GetOpenFileName", "SetWindowText",
                                                              "DeleteObject", "InvalidateRect"}));
    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(viewerState.palette, 0);
    EXPECT_EQ(GlobalMemoryInUse(), baseline_);
    EXPECT_TRUE(ShowsPicture(Screen(), Image{}));
}

// --- Mode changes, cancel, other commands ----------------------------------------------------------

TEST_F(ViewerWindowTest, ModeCommandsReleaseThePictureAndKeepThePalette) {
    struct Case {
        const char* name;
        WPARAM before;  // the mode the picture was opened in
        WPARAM command;
        bool canvasAfter;
    };
    const Case cases[] = {
        {"makedib_in_makedib", IDM_MAKEDIB, IDM_MAKEDIB, false},
        {"makedib_in_direct", IDM_DIRECT, IDM_MAKEDIB, false},
        {"direct_in_makedib", IDM_MAKEDIB, IDM_DIRECT, true},
    };
    const BmpPicture bmp = MakeBmp(7, 4, 8, 256, 0, 9);
    const PiPicture pi = MakePi(16, 8, 4, 3, 0, 0);
    // The cases share one window, so each begins by choosing its mode and opening a file of its
    // own; what the previous case left is replaced on the way. DIRECT given twice has a test of
    // its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command(c.before);
        if (c.before == IDM_MAKEDIB)
            Open(Place("a.bmp", BmpFile(bmp)));
        else
            Open(Place("a.pi", PiFile(pi)));
        const HPALETTE palette = viewerState.palette;
        // The colours are saved too, because an unchanged handle alone would not show whether the
        // entries had been altered.
        const std::vector<std::uint32_t> colours = PaletteColours(palette);
        ASSERT_NE(palette, 0);

        const std::vector<std::string> trace = Command(c.command);

        EXPECT_EQ(trace, std::vector<std::string>{InvalidateLine()});
        EXPECT_EQ(viewerState.mode, c.command);
        EXPECT_EQ(viewerState.palette, palette);
        EXPECT_EQ(PaletteColours(palette), colours);
        // Changing to DIRECT leaves a blank canvas on show, changing to MAKE DIB leaves bare
        // background.
        if (c.canvasAfter) {
            EXPECT_EQ(GlobalMemoryInUse(), baseline_ + kCanvasBlockSize);
            EXPECT_TRUE(ShowsPicture(Screen(), CanvasModel{}.Shown()));
        } else {
            EXPECT_EQ(viewerState.imageBlock, 0);
            EXPECT_EQ(viewerState.header, nullptr);
            EXPECT_EQ(GlobalMemoryInUse(), baseline_);
            EXPECT_TRUE(ShowsPicture(Screen(), Image{}));
        }
    }
}

TEST_F(ViewerWindowTest, CancelChangesNothingAndRepaintsNothing) {
    const WPARAM modes[] = {IDM_MAKEDIB, IDM_DIRECT};
    for (WPARAM mode : modes) {
        SCOPED_TRACE(mode == IDM_MAKEDIB ? "make dib" : "direct");
        Command(mode);
        const std::string path = Place("a.pi", PiFile(MakePi(16, 8, 4, 3)));
        Open(path);
        // A copy of the whole state, against which handles, pointers, mode and path are compared
        // after the cancel.
        const ViewerState before = viewerState;
        const std::size_t memory = GlobalMemoryInUse();

        const std::vector<std::string> trace = Open(std::nullopt);

        EXPECT_EQ(CallNames(trace), std::vector<std::string>{"GetOpenFileName"});
        EXPECT_EQ(Caption(window_), path);
        EXPECT_EQ(viewerState.imageBlock, before.imageBlock);
        EXPECT_EQ(viewerState.palette, before.palette);
        EXPECT_EQ(viewerState.header, before.header);
        EXPECT_EQ(viewerState.bits, before.bits);
        EXPECT_EQ(viewerState.mode, before.mode);
        EXPECT_STREQ(viewerState.pathBuffer, before.pathBuffer);
        EXPECT_EQ(GlobalMemoryInUse(), memory);
    }
}

TEST_F(ViewerWindowTest, CommandOutsideTheMenuDoesNothing) {
    Open(Place("a.pi", PiFile(MakePi(16, 8, 4, 3))));
    const ViewerState before = viewerState;
    // The menu's identifiers run from 256 to 259, so 260 and 255 are the nearest values on either
    // side of them.
    const WPARAM commands[] = {260, 255, 0};
    for (WPARAM command : commands) {
        SCOPED_TRACE(command);
        std::vector<std::string> trace;
        SetWindowCallTrace(&trace);
        EXPECT_EQ(MAINWNDPROC(window_, WM_COMMAND, command, 0x1234), 0);
        SetWindowCallTrace(nullptr);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty trace.
        EXPECT_TRUE(trace.empty()) << trace.front();  // not even DefWindowProc
        EXPECT_EQ(viewerState.imageBlock, before.imageBlock);
        EXPECT_EQ(viewerState.palette, before.palette);
        EXPECT_EQ(viewerState.mode, before.mode);
    }
}

TEST_F(ViewerWindowTest, OtherMessagesGoToDefWindowProcWithTheirArguments) {
    const UINT messages[] = {WM_ERASEBKGND, WM_PALETTECHANGED, WM_SIZE, WM_CHAR};
    for (UINT message : messages) {
        SCOPED_TRACE(message);
        std::vector<std::string> procTrace;
        SetWindowCallTrace(&procTrace);
        // Both arguments are distinctive, so swapping or dropping one on the way to DefWindowProc
        // would show in the traced line.
        const LRESULT viaProc = MAINWNDPROC(window_, message, 7, 0x50004);
        SetWindowCallTrace(nullptr);
        ASSERT_FALSE(procTrace.empty());
        EXPECT_EQ(CallName(procTrace.front()), "DefWindowProc");
        // The line is cut after its first closing bracket, which leaves the traced result out; the
        // result is compared separately below by calling DefWindowProc once more.
        EXPECT_EQ(procTrace.front().substr(0, procTrace.front().find(')') + 1),
                  Line("DefWindowProc", ", " + std::to_string(message) + ", 7, " + std::to_string(0x50004)));
        EXPECT_EQ(viaProc, DefWindowProc(window_, message, 7, 0x50004));
    }
}

TEST_F(ViewerWindowTest, ExitDestroysTheWindowWithoutRepainting) {
    Open(Place("a.pi", PiFile(MakePi(16, 8, 4, 3))));
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    EXPECT_EQ(SendMessage(window_, WM_COMMAND, IDM_EXIT, 0), 0);
    SetWindowCallTrace(nullptr);
    // Set as soon as the window is gone, before any check, so that TearDown leaves the handle
    // alone.
    destroyed_ = true;

    const std::vector<std::string> names = CallNames(trace);
    // EXIT destroys the window, and handling that destruction in turn posts the quit message; both
    // calls have to appear.
    EXPECT_NE(std::find(names.begin(), names.end(), "DestroyWindow"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "PostQuitMessage"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "InvalidateRect"), names.end());
    char caption[32] = {};
    EXPECT_EQ(GetWindowText(window_, caption, sizeof caption), 0) << "the window still exists";
    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(GlobalMemoryInUse(), baseline_);
}

// --- Window lifetime ------------------------------------------------------------------------------

TEST_F(ViewerWindowTest, DestroyReleasesPictureAndPaletteThenEndsTheLoop) {
    const WPARAM modes[] = {IDM_MAKEDIB, IDM_DIRECT};
    for (WPARAM mode : modes) {
        SCOPED_TRACE(mode == IDM_MAKEDIB ? "make dib" : "direct");
        // The first round ends with its window destroyed, so the second one starts by making a new
        // one.
        if (destroyed_) {
            window_ = CreateMainWindow(kInstance, SW_SHOWNORMAL);
            ASSERT_NE(window_, 0);
            destroyed_ = false;
        }
        Command(mode);
        Open(Place("a.pi", PiFile(MakePi(16, 8, 4, 3))));
        const HPALETTE palette = viewerState.palette;
        ASSERT_NE(palette, 0);
        ASSERT_GT(GlobalMemoryInUse(), baseline_);

        std::vector<std::string> trace;
        SetWindowCallTrace(&trace);
        // The message is sent straight to the procedure while the window still exists, so the
        // trace shows the handler alone without the calls DestroyWindow would add.
        EXPECT_EQ(MAINWNDPROC(window_, WM_DESTROY, 0, 0), 0);
        SetWindowCallTrace(nullptr);

        // The trace must name the very palette that was held. The picture block does not appear in
        // it, so its release is checked through the memory count instead.
        EXPECT_EQ(trace, (std::vector<std::string>{"DeleteObject(" + std::to_string(palette) + ")",
                                                   "PostQuitMessage(0)"}));
        EXPECT_EQ(GlobalMemoryInUse(), baseline_);
        EXPECT_EQ(viewerState.imageBlock, 0);
        EXPECT_EQ(viewerState.header, nullptr);
        EXPECT_EQ(viewerState.palette, 0);
        EXPECT_EQ(PaletteColours(palette).size(), 0u) << "the palette still exists";
        // Destroying the window sends WM_DESTROY again, this time with nothing held; the next test
        // checks that case by itself.
        DestroyWindow(window_);
        destroyed_ = true;
        ProcessPendingEvents();
    }
}

TEST_F(ViewerWindowTest, DestroyWithNothingHeldDeletesNothing) {
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    EXPECT_EQ(MAINWNDPROC(window_, WM_DESTROY, 0, 0), 0);
    SetWindowCallTrace(nullptr);
    // No DeleteObject line: with a null palette handle the call is left out.
    EXPECT_EQ(trace, std::vector<std::string>{"PostQuitMessage(0)"});
}

TEST(ViewerWindowCreation, CreateResetsTheStateAndShowsTheSampleCaption) {
    RegisterOnce();
    // Left over from an earlier life; WM_CREATE must forget the handles without freeing them
    // and keep bits, instance and the path.
    const HGLOBAL oldBlock = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(oldBlock, 0);
    // LOGPALETTE ends in an array of one entry, so the extra member directly behind it holds the
    // second of the two entries that CreatePalette reads.
    struct {
        LOGPALETTE header;
        PALETTEENTRY more[1];
    } oldColours = {{0x300, 2, {{1, 2, 3, 0}}}, {{4, 5, 6, 0}}};
    const HPALETTE oldPalette = CreatePalette(&oldColours.header);
    ASSERT_NE(oldPalette, 0);
    // Measured with the old block allocated, so a window creation that frees it would lower the
    // figure.
    const std::size_t memory = GlobalMemoryInUse();
    BYTE sentinel = 0;
    viewerState.imageBlock = oldBlock;
    viewerState.palette = oldPalette;
    viewerState.mode = IDM_DIRECT;
    // Points at a single byte, not at a real header. It is there to be replaced by null when the
    // window is created.
    viewerState.header = reinterpret_cast<BITMAPINFOHEADER*>(&sentinel);
    viewerState.bits = &sentinel;
    viewerState.instance = kInstance;
    std::strcpy(viewerState.pathBuffer, "/kept/path.pi");

    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    const HWND window = CreateMainWindow(kInstance, SW_SHOWNORMAL);
    SetWindowCallTrace(nullptr);
    ASSERT_NE(window, 0);

    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(viewerState.palette, 0);
    EXPECT_EQ(viewerState.mode, IDM_MAKEDIB);
    EXPECT_EQ(viewerState.header, nullptr);
    EXPECT_EQ(viewerState.bits, &sentinel);
    EXPECT_EQ(viewerState.instance, kInstance);
    EXPECT_STREQ(viewerState.pathBuffer, "/kept/path.pi");
    EXPECT_EQ(GlobalMemoryInUse(), memory);
    EXPECT_EQ(GlobalSize(oldBlock), 100u) << "WM_CREATE freed a block";
    EXPECT_EQ(PaletteColours(oldPalette).size(), 2u) << "WM_CREATE deleted a palette";
    EXPECT_EQ(Caption(window), "Mirelbok Sample");

    // The class's menu, MENU_1, is the window's menu bar.
    const std::vector<MenuItemView> bar = DescribeMenuBar(window);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].text, "&FILE");
    EXPECT_TRUE(bar[0].popup);
    struct Item {
        const char* text;
        WORD id;
    };
    // Listed in display order, which is not the order of the identifiers: EXIT is 257 but stands
    // last.
    const Item items[] = {{"&OPEN", 256}, {"&MAKE DIB", 258}, {"&DIRECT", 259}, {"&EXIT", 257}};
    ASSERT_EQ(bar[0].items.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const MenuItemView& item = bar[0].items[i];
        EXPECT_EQ(item.text, items[i].text);
        EXPECT_EQ(item.id, items[i].id);
        EXPECT_FALSE(item.popup || item.separator || item.grayed || item.checked) << item.text;
    }

    // Created, then shown, then painted at once.
    std::vector<std::string> frame;
    // Other traced calls are dropped, so the test fixes the order of these three without depending
    // on what happens between them.
    for (const std::string& name : CallNames(trace))
        if (name == "CreateWindow" || name == "ShowWindow" || name == "UpdateWindow") frame.push_back(name);
    EXPECT_EQ(frame, (std::vector<std::string>{"CreateWindow", "ShowWindow", "UpdateWindow"}));
    EXPECT_TRUE(ShowsPicture(CaptureClientArea(window), Image{}));

    // A second registration of the class is refused: the name is taken.
    EXPECT_EQ(RegisterMainClass(kInstance), 0);

    // The pointer refers to a local of this test and would dangle once the test returns, so it is
    // cleared first.
    viewerState.bits = nullptr;
    DestroyWindow(window);
    ProcessPendingEvents();
    // The window forgot these handles without freeing them, so the test, which made them, gives
    // them up.
    GlobalFree(oldBlock);
    DeleteObject(oldPalette);
}

// Read before any test runs: the program starts with all of its state zero and its dialog
// on the first filter pair with an empty file name.
const bool kStateZeroAtStart = [] {
    // Looks at the raw bytes, so any field that does not start as zero is caught without being
    // named here.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&viewerState);
    return std::all_of(bytes, bytes + sizeof viewerState, [](BYTE b) { return b == 0; });
}();
// Copied at program start, since tests that open files change the live record. The test below may
// therefore run at any point in the order.
const DWORD kFilterIndexAtStart = OpenFileRecord().nFilterIndex;
const bool kFileNameEmptyAtStart = OpenFileRecord().lpstrFile[0] == '\0';

TEST(ViewerStart, StateIsZeroAndTheDialogStartsOnTheFirstFilterPair) {
    EXPECT_TRUE(kStateZeroAtStart);
    EXPECT_EQ(kFilterIndexAtStart, 1u);
    EXPECT_TRUE(kFileNameEmptyAtStart);
}

TEST_F(ViewerWindowTest, MenuItemsAndTheCloseBoxReachTheProcedure) {
    const std::string path = Place("a.pi", PiFile(MakePi(16, 8, 4, 3, 5, 5)));
    // Goes through the menu and the message queue, unlike Command, so the command takes effect
    // only once the pending events are processed.
    ASSERT_NE(TriggerMenuCommand(window_, IDM_DIRECT), 0);
    ProcessPendingEvents();
    EXPECT_EQ(viewerState.mode, IDM_DIRECT);
    EXPECT_EQ(GlobalMemoryInUse(), baseline_ + kCanvasBlockSize);

    // The path waits in the queue until the open command is processed, which happens in
    // ProcessPendingEvents below.
    QueueOpenFileNameAnswer(path);
    ASSERT_NE(TriggerMenuCommand(window_, IDM_OPEN), 0);
    ProcessPendingEvents();
    EXPECT_EQ(Caption(window_), path);
    EXPECT_NE(viewerState.palette, 0);

    ASSERT_NE(TriggerMenuCommand(window_, IDM_MAKEDIB), 0);
    ProcessPendingEvents();
    EXPECT_EQ(viewerState.mode, IDM_MAKEDIB);
    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(GlobalMemoryInUse(), baseline_);

    // Closing the window releases what is held, as EXIT does.
    QueueOpenFileNameAnswer(path);
    ASSERT_NE(TriggerMenuCommand(window_, IDM_OPEN), 0);
    ProcessPendingEvents();
    // Something must be held at this point, or the release checks after closing would pass without
    // meaning.
    ASSERT_NE(viewerState.imageBlock, 0);
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    ASSERT_NE(PressCloseBox(window_), 0);
    ProcessPendingEvents();
    SetWindowCallTrace(nullptr);
    destroyed_ = true;
    EXPECT_EQ(IsWindow(window_), 0);
    EXPECT_TRUE(Contains(trace, "PostQuitMessage(0)"));
    EXPECT_EQ(viewerState.imageBlock, 0);
    EXPECT_EQ(viewerState.palette, 0);
    EXPECT_EQ(GlobalMemoryInUse(), baseline_);
}

// --- Painting -------------------------------------------------------------------------------------

std::vector<std::string> PaintCalls(const std::vector<std::string>& trace) {
    // The calls of the paint handler itself; erasing inside BeginPaint goes to DefWindowProc.
    std::vector<std::string> calls;
    for (const std::string& line : trace) {
        const std::string name = CallName(line);
        // Keeps six names and their order, repeats included; SelectPalette counts twice when the
        // old palette is put back.
        if (name == "BeginPaint" || name == "SetBkMode" || name == "SelectPalette" ||
            name == "RealizePalette" || name == "SetDIBitsToDevice" || name == "EndPaint")
            calls.push_back(name);
    }
    return calls;
}

TEST_F(ViewerWindowTest, PaintDrawsThroughThePaletteInOneCall) {
    struct Case {
        const char* name;
        WPARAM mode;
        bool openPicture;
        std::vector<std::string> calls;
        // Null when nothing may be drawn. Otherwise it gives the destination corner and size, the
        // source corner, the first scan line and the number of lines, so ", 0, 0, 16, 8, 0, 0, 0,
        // 8" is a 16 by 8 picture drawn whole in one call.
        const char* drawCall;  // the drawing call's arguments after the device context
    };
    // The palette has to be selected and realized before drawing; the second SelectPalette puts
    // the earlier one back before the device context is given up.
    const std::vector<std::string> full = {"BeginPaint", "SetBkMode", "SelectPalette", "RealizePalette",
                                           "SetDIBitsToDevice", "SelectPalette", "EndPaint"};
    const Case cases[] = {
        {"nothing", IDM_MAKEDIB, false, {"BeginPaint", "SetBkMode", "EndPaint"}, nullptr},
        {"picture", IDM_MAKEDIB, true, full, ", 0, 0, 16, 8, 0, 0, 0, 8"},
        {"blank_canvas_without_palette", IDM_DIRECT, false,
         {"BeginPaint", "SetBkMode", "SetDIBitsToDevice", "EndPaint"}, ", 0, 0, 640, 480, 0, 0, 0, 480"},
        {"canvas", IDM_DIRECT, true, full, ", 0, 0, 640, 480, 0, 0, 0, 480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command(IDM_MAKEDIB);  // no picture
        // Going to MAKE DIB drops the picture but keeps the palette. Opening a file of unknown
        // extension gets rid of that as well, so each case starts with neither.
        if (viewerState.palette) {
            Open(Place("nothing.txt", Bytes{1}));  // drops the palette
        }
        Command(c.mode);
        if (c.openPicture) Open(Place("a.pi", PiFile(MakePi(16, 8, 4, 3))));
        // Paints what the set-up left pending, so the trace below covers a single repaint
        // requested by the test itself.
        UpdateWindow(window_);

        std::vector<std::string> trace;
        SetWindowCallTrace(&trace);
        InvalidateRect(window_, nullptr, 1);
        UpdateWindow(window_);
        SetWindowCallTrace(nullptr);

        EXPECT_EQ(PaintCalls(trace), c.calls);
        bool transparentMode = false;
        for (const std::string& line : trace) {
            // The value 1 is the transparent background mode.
            if (CallName(line) == "SetBkMode") transparentMode = line.find(", 1)") != std::string::npos;
            if (c.drawCall && CallName(line) == "SetDIBitsToDevice") {
                // Cutting at the first comma removes the device context, whose value is not known
                // beforehand.
                const std::string args = line.substr(line.find(','));
                // The closing bracket is part of the comparison, so that an argument list ending
                // in 8 does not accept one ending in 80. Anything traced after the bracket is left
                // out.
                EXPECT_EQ(args.substr(0, std::string(c.drawCall).size() + 1), std::string(c.drawCall) + ")");
            }
        }
        EXPECT_TRUE(transparentMode);
        // The palette goes in as a foreground palette and the previous one comes back.
        if (viewerState.palette) {
            const std::string selected = ", " + std::to_string(viewerState.palette) + ", 0)";
            std::vector<std::string> selects;
            for (const std::string& line : trace)
                if (CallName(line) == "SelectPalette") selects.push_back(line);
            ASSERT_EQ(selects.size(), 2u);
            EXPECT_NE(selects[0].find(selected), std::string::npos) << selects[0];
            EXPECT_NE(selects[1].find(", 0)"), std::string::npos) << selects[1];
        }
    }
}

// --- WM_QUERYNEWPALETTE ---------------------------------------------------------------------------

int RealizeResult(const std::vector<std::string>& trace) {
    // Reads the number traced after " = ", the count of entries that changed. The -1 for a trace
    // without the call stays distinct from 0, which means realized without change.
    for (const std::string& line : trace)
        if (CallName(line) == "RealizePalette") return std::stoi(line.substr(line.find(" = ") + 3));
    return -1;
}

TEST_F(ViewerWindowTest, QueryNewPaletteRepaintsOnlyWhenEntriesChanged) {
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    // Even without a palette the device context is fetched and given back, but nothing is selected
    // and no repaint is asked for.
    EXPECT_EQ(MAINWNDPROC(window_, WM_QUERYNEWPALETTE, 0, 0), 0);
    SetWindowCallTrace(nullptr);
    EXPECT_EQ(CallNames(trace), (std::vector<std::string>{"GetDC", "ReleaseDC"})) << "no palette";

    // A new palette needs system entries the first time it is realized, none the second.
    Open(Place("a.pi", PiFile(MakePi(24, 6, 8, 5))));
    // Nothing may paint the window between the open and the first round, because painting realizes
    // the palette too and would use up the change this round expects.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The vector is reused, and tracing adds to it, so the lines of the previous round have to
        // go.
        trace.clear();
        SetWindowCallTrace(&trace);
        EXPECT_EQ(MAINWNDPROC(window_, WM_QUERYNEWPALETTE, 0, 0), 0);
        SetWindowCallTrace(nullptr);
        const int changed = RealizeResult(trace);
        if (round == 0) {
            EXPECT_GT(changed, 0);
        } else {
            EXPECT_EQ(changed, 0);
        }
        std::vector<std::string> expected = {"GetDC", "SelectPalette", "RealizePalette",
                                             "SelectPalette", "ReleaseDC"};
        // The repaint request follows the release of the device context, and only when the
        // realized palette changed something.
        if (changed != 0) expected.push_back("InvalidateRect");
        EXPECT_EQ(CallNames(trace), expected);
        if (changed != 0) {
            EXPECT_EQ(trace.back(), InvalidateLine());
        }
    }
}

// --- The open-file dialog's record ----------------------------------------------------------------

TEST_F(ViewerWindowTest, DialogRecordIsSetForEveryCallAndKeepsPathAndFilter) {
    // A reference to the live record, so the checks below see what the latest call left in it.
    const OPENFILENAME& record = OpenFileRecord();
    const std::string first = Place("one.pi", PiFile(MakePi(16, 8, 4, 3)));

    // The real dialog: the person picks the third filter pair (Pi) and types the path.
    ScriptNextOpenFileDialog({3, first, nullptr});
    Command(IDM_OPEN);
    ASSERT_EQ(Caption(window_), first);
    EXPECT_EQ(record.nFilterIndex, 3u);

    // The next dialog opens on that pair, in that folder, offering that name.
    OpenFileDialogView view;
    // The missing path stands for a cancel, and `view` receives what the dialog had on display.
    ScriptNextOpenFileDialog({0, std::nullopt, &view});
    const std::vector<std::string> trace = Command(IDM_OPEN);
    EXPECT_EQ(view.filterIndex, 3);
    EXPECT_EQ(view.fileName, "one.pi");
    EXPECT_EQ(std::filesystem::path(view.directory), folder_);
    EXPECT_EQ(view.title, "\u30D5\u30A1\u30A4\u30EB\u3092\u958B\u304F");  // in UTF-8
    EXPECT_EQ(view.filterTexts, (std::vector<std::string>{"ALL  (*.*)", "BMP  (*.BMP;*.DIB;*.RLE)", "Pi   (*.PI) "}));
    ASSERT_FALSE(trace.empty());
    // The line shows the record as it was handed over: filter 3 and the path from the first call,
    // the buffer size 256 and the flags 0x1804, which are 6148 in decimal. The result 0 is the
    // cancel.
    EXPECT_EQ(trace.front(), Line("GetOpenFileName", ", 3, " + first + ", 256, 6148") + " = 0");
    EXPECT_EQ(Caption(window_), first) << "a cancel keeps the caption";

    EXPECT_EQ(record.lStructSize, 72u);
    EXPECT_EQ(record.hwndOwner, window_);
    EXPECT_EQ(record.hInstance, kInstance);
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.nMaxCustFilter, 0u);
    // The dialog works directly in the viewer's path buffer, which is why the last path is on
    // offer when the next dialog opens.
    EXPECT_EQ(record.lpstrFile, viewerState.pathBuffer);
    EXPECT_STREQ(record.lpstrFile, first.c_str());
    EXPECT_EQ(record.nMaxFile, 256u);
    EXPECT_EQ(record.lpstrFileTitle, nullptr);
    EXPECT_EQ(record.nMaxFileTitle, 0u);
    EXPECT_EQ(record.lpstrInitialDir, nullptr);
    EXPECT_EQ(record.Flags, 0x1804u);
    EXPECT_STREQ(record.lpstrDefExt, "BMP");
    EXPECT_EQ(record.lCustData, 0);
    EXPECT_EQ(record.lpfnHook, nullptr);
    EXPECT_EQ(record.lpTemplateName, nullptr);

    const std::string filters[] = {"ALL  (*.*)", "*.BMP;*.DIB;*.RLE;*.PI", "BMP  (*.BMP;*.DIB;*.RLE)",
                                   "*.BMP;*.DIB;*.RLE", "Pi   (*.PI) ", "*.PI"};
    std::string expectedList;
    // Texts and patterns alternate, each ended by a zero that is part of the data; one more zero
    // closes the list.
    for (const std::string& f : filters) expectedList += f + '\0';
    expectedList += '\0';
    // The length is given explicitly because a string made from the pointer alone would stop at
    // the first zero.
    EXPECT_EQ(std::string(record.lpstrFilter, expectedList.size()), expectedList);

    const unsigned char title[] = {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B,
                                   0x82, 0xF0, 0x8A, 0x4A, 0x82, 0xAD, 0x00};
    // The size includes the terminating zero, so a longer title with the same beginning would
    // fail.
    EXPECT_EQ(std::memcmp(record.lpstrTitle, title, sizeof title), 0);

    // A typed name without an extension gets the default one, BMP.
    const std::string bmp = Place("sub.dir/two.BMP", BmpFile(MakeBmp(5, 3, 8, 256, 0, 7)));
    // The file on disk is named two.BMP because the default extension is added in capitals and
    // Linux tells the cases apart. The dot in sub.dir must not be taken for an extension of the
    // typed name.
    ScriptNextOpenFileDialog({2, (folder_ / "sub.dir" / "two").string(), nullptr});
    Command(IDM_OPEN);
    EXPECT_EQ(Caption(window_), bmp);
    EXPECT_EQ(record.nFilterIndex, 2u);
    EXPECT_NE(viewerState.imageBlock, 0);
}

// --- The extension test ---------------------------------------------------------------------------

TEST(ExtensionMatches, ComparesFromTheFileNamesFirstDotWithLettersFolded) {
    struct Case {
        const char* path;
        const char* literal;
        bool matches;
    };
    // The extension runs from the first dot after the last slash to the end of the path and must
    // equal the literal as a whole, so A.PI.BAK has the extension .PI.BAK. The pairs [ and { and @
    // and ` differ by 0x20 just as a capital differs from its small letter, so folding by that bit
    // without a range check would wrongly match them.
    const Case cases[] = {
        {"/p/A.PI", ".PI", true},
        {"/p/a.pi", ".PI", true},
        {"/p/A.Pi", ".PI", true},
        {"/p/A.Bmp", ".BMP", true},
        {"/p/a.zip", ".ZIP", true},                // both ends of the alphabet
        {"/p/a.tga", ".TGA", true},
        {"/p/A.ZIP", ".zip", true},                // the literal is folded too
        {"/p/a.TGA", ".tga", true},
        {"A.PI", ".PI", true},                     // no folder at all
        {"/p/.pi", ".PI", true},                   // a name that is all extension
        {"/p/A.PI.BAK", ".PI", false},             // the extension runs to the end
        {"/p/A.PI.BAK", ".BAK", false},
        {"/p/A.PI.BAK", ".PI.BAK", true},
        {"/p/A.PIX", ".PI", false},
        {"/p/A.P", ".PI", false},
        {"/p/A", ".PI", false},                    // no dot
        {"", ".PI", false},
        {"/pics.new/a.pi", ".PI", true},           // the folder's dot is not the extension's
        {"/pics.pi/a", ".PI", false},
        {"/pics.pi/", ".PI", false},
        {"/p/a.bmp", ".PI", false},
        {"/p/a.\xE9", ".\xC9", false},             // only a to z are folded
        {"/p/a.\xC9", ".\xC9", true},
        {"/p/a.[i", ".{I", false},                 // neighbours of the letters stay apart
        {"/p/a.@i", ".`I", false},
        {"/p/a.pi\\x", ".PI\\X", true},            // a backslash is part of a Linux name
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionMatches(c.path, c.literal), c.matches) << c.path << " vs " << c.literal;
}

// --- The menu and the name table the window finds it through ----------------------------------

void PutWord(Bytes& out, unsigned value) {
    // Low byte first: 0x0090 becomes 90 00 and 256 becomes 00 01.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutText(Bytes& out, const char* text) {
    // The added 1 copies the terminating zero, which separates the text from what follows.
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

TEST(Resources, MenuTemplateAndNameTableAreWhatTheResourceCompilerMakes) {
    Bytes menu;
    PutWord(menu, 0);  // version
    PutWord(menu, 0);  // header size
    // The flags of the popup entry. A popup has no command word, so its text follows at once,
    // while each item below has flags, command and text.
    PutWord(menu, 0x0090);
    PutText(menu, "&FILE");
    struct Item {
        unsigned flags;
        unsigned command;
        const char* text;
    };
    // The 0x80 on the last item marks the end of the popup's list.
    const Item items[] = {{0, 256, "&OPEN"}, {0, 258, "&MAKE DIB"}, {0, 259, "&DIRECT"}, {0x80, 257, "&EXIT"}};
    for (const Item& item : items) {
        PutWord(menu, item.flags);
        PutWord(menu, item.command);
        PutText(menu, item.text);
    }
    EXPECT_EQ(Bytes(kMenu1Template, kMenu1Template + kMenu1TemplateSize), menu);

    Bytes names;
    // The length of the entry including this word: three words, one zero byte and the seven bytes
    // of MENU_1 with its terminator, 6 + 1 + 7 = 14. The zero word after the entry ends the table.
    PutWord(names, 14);
    PutWord(names, 4);
    // The number 1 with the top bit set; findMenu is asked for that same 1 further down.
    PutWord(names, 0x8001);
    names.push_back(0);
    PutText(names, "MENU_1");
    PutWord(names, 0);
    EXPECT_EQ(Bytes(kNameTable, kNameTable + kNameTableSize), names);

    const ModuleResources& resources = ApplicationResources();
    EXPECT_EQ(resources.nameTable, kNameTable);
    EXPECT_EQ(resources.nameTableSize, kNameTableSize);
    std::size_t size = 0;
    EXPECT_EQ(resources.findMenu(1, &size), kMenu1Template);
    EXPECT_EQ(size, kMenu1TemplateSize);
    // An unknown number yields null, so a caller can tell a missing menu from a template.
    EXPECT_EQ(resources.findMenu(2, &size), nullptr);
}

}  // namespace
}  // namespace mirelbok

namespace mirelbok {
namespace {

// A 32-bit bit-field BMP whose masks put blue in the top byte and red in the bottom one, so
// that a picture drawn from the wrong place (the masks taken for pixels) or with the masks
// ignored shows other colours.
Bytes BitFieldBmpFile(const Image& image) {
    // The masks are given for red, green and blue in that order. The first pixel of the test
    // below, red 5, green 200 and blue 1, is therefore the stored value 0x0100C805.
    return testing::BuildBmpFile(image.width, image.height, image.rgb, {},
                                 {.bitCount = 32,
                                  .compression = testing::kBmpBitFields,
                                  .masks = {0x000000FF, 0x0000FF00, 0xFF000000},
                                  .pelsPerMeter = 0});
}

TEST_F(ViewerWindowTest, BitFieldBmpIsDrawnFromTheRowsAfterItsMasks) {
    Image image{5, 3, {}};
    for (int i = 0; i < image.width * image.height; ++i)
        image.rgb.push_back(Rgb(40 * i + 5, 200 - 13 * i, 17 * i + 1));
    Open(Place("fields.bmp", BitFieldBmpFile(image)));
    ASSERT_NE(viewerState.header, nullptr);
    // Three masks of 4 bytes lie between the 40-byte header and the rows, so the pixels begin at
    // byte 52.
    EXPECT_EQ(viewerState.bits, reinterpret_cast<BYTE*>(viewerState.header) + 40 + 12);
    EXPECT_TRUE(ShowsPicture(Screen(), image));
}

}  // namespace
}  // namespace mirelbok
