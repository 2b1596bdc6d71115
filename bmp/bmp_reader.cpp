// Reading BMP files into packed DIBs, from a path or from a read function, through one parser.
// A file that already holds a packed DIB after its 14-byte file header is taken as it lies;
// other sound files are converted to that layout; the rest give 0.
#include "bmp/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "image_target/packed_dib.h"

namespace mirelbok {
namespace {

constexpr WORD kBmpMagic = 0x4D42;  // "BM" read as a little-endian word
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kLargestInfoHeader = 124;  // BITMAPV5HEADER
constexpr DWORD kMaskBytes = 12;           // red, green and blue BI_BITFIELDS masks

constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;

// Wider or taller pictures are refused. The viewer reads width and height as 16-bit signed
// values, so nothing taller than 32767 rows could be shown anyway, and a PI picture has up to
// 32767 rows, so every BMP file written from one is read back. At 16384 columns the rows of a
// 32-bit picture 16384 rows high take exactly 1 GiB, the most any picture's rows may take: that
// keeps every size inside the 32-bit counts (LONG for _hread, DWORD for GlobalAlloc) with room
// for the header and colour table.
constexpr std::uint64_t kMaxWidth = 16384;
constexpr std::uint64_t kMaxHeight = 32767;
constexpr std::uint64_t kMaxPixelBytes = kMaxWidth * 16384 * 4;

// Colour tables are kept to at most 256 entries: no pixel of 8 bits or fewer can name another,
// and above 8 bits the table is not used for painting. A file with a longer table is converted,
// so that header, masks and table always fit one fixed buffer.
constexpr DWORD kMaxKeptEntries = 256;
constexpr DWORD kMaxPrefix = kDibHeaderSize + kMaskBytes + 4 * kMaxKeptEntries;

// Run-length data is read into a block that doubles from this size as the file delivers.
constexpr DWORD kFirstRunLengthChunk = 65536;

WORD LoadU16(const BYTE* bytes) {
    WORD value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
DWORD LoadU32(const BYTE* bytes) {
    DWORD value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
LONG LoadS32(const BYTE* bytes) {
    LONG value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Closes the file on every way out of the reader.
struct OpenFile {
    HFILE handle;
    ~OpenFile() {
        if (handle != HFILE_ERROR) _lclose(handle);
    }
};

// A new moveable block, locked while the reader fills it, and freed again unless handed on.
struct NewBlock {
    HGLOBAL handle = 0;
    BYTE* base = nullptr;

    explicit NewBlock(DWORD size) : handle(GlobalAlloc(GMEM_MOVEABLE, size)) {
        if (handle) base = static_cast<BYTE*>(GlobalLock(handle));
    }
    NewBlock(const NewBlock&) = delete;
    NewBlock& operator=(const NewBlock&) = delete;
    ~NewBlock() {
        if (handle) {
            GlobalUnlock(handle);
            GlobalFree(handle);
        }
    }
    void Swap(NewBlock& other) {
        std::swap(handle, other.handle);
        std::swap(base, other.base);
    }
    // The caller receives the block unlocked and owns it from then on.
    HGLOBAL Release() {
        GlobalUnlock(handle);
        base = nullptr;
        return std::exchange(handle, 0);
    }
};

// What the parser reads through: the file ReadBmpFile opened, or the caller's read function,
// and what the caller of ReadBmpSource learns. Only the three reading calls below look at
// where the bytes come from; for the file they make exactly the calls the viewer's reader
// always made.
struct BmpInput {
    HFILE file = HFILE_ERROR;
    BmpReadFunction read = nullptr;   // when set, the bytes come from here instead
    void* user = nullptr;
    bool ended = false;               // the read function has given its last byte
    BmpHeaderCheck check = nullptr;
    void* checkUser = nullptr;
    BmpSourceReport report;
};

bool Fail(BmpInput& input, BmpFailure failure) {
    input.report.failure = failure;
    return false;
}

HGLOBAL NoBlock(BmpInput& input, BmpFailure failure) {
    input.report.failure = failure;
    return 0;
}

// Asks the read function until `count` bytes are in or the data ends. A count larger than
// asked for is a broken read function: nothing of it is trusted, and the data ends there.
std::size_t ReadFromFunction(BmpInput& input, BYTE* buffer, std::size_t count) {
    std::size_t total = 0;
    while (total < count && !input.ended) {
        const std::size_t wanted = count - total;
        const std::size_t got = input.read(input.user, buffer + total, wanted);
        if (got == 0 || got > wanted) {
            input.ended = true;
            break;
        }
        total += got;
    }
    return total;
}

// Small reads (headers, masks, colour table) must arrive whole; a short one means the file
// ends inside them. A failed _lread returns 0xFFFF, which no count asked for here equals.
bool ReadExactly(BmpInput& input, void* buffer, DWORD count) {
    if (count == 0) return true;
    if (input.read) return ReadFromFunction(input, static_cast<BYTE*>(buffer), count) == count;
    return _lread(input.file, buffer, static_cast<UINT>(count)) == count;
}

// Reads until `count` bytes are in or the file ends; a failed read counts as the end.
DWORD ReadUpTo(BmpInput& input, BYTE* buffer, DWORD count) {
    if (input.read) return static_cast<DWORD>(ReadFromFunction(input, buffer, count));
    DWORD total = 0;
    while (total < count) {
        LONG got = _hread(input.file, buffer + total, static_cast<LONG>(count - total));
        if (got <= 0) break;
        total += static_cast<DWORD>(got);
    }
    return total;
}

// Passes over `count` bytes without keeping them; false when the file ends first.
bool Skip(BmpInput& input, std::uint64_t count) {
    BYTE scratch[4096];
    while (count > 0) {
        UINT chunk = static_cast<UINT>(std::min<std::uint64_t>(count, sizeof scratch));
        if (!ReadExactly(input, scratch, chunk)) return false;
        count -= chunk;
    }
    return true;
}

// What the file's headers say, in the terms of the block to be built.
struct Layout {
    BITMAPINFOHEADER header;     // the 40-byte form: biSize 40, height made positive
    BYTE rawHeader[40];          // the file's own first 40 header bytes, for files kept as they lie
    DWORD infoSize;              // bytes of the file's info header
    bool topDown;                // rows stored top row first
    bool runLength;              // BI_RLE8 or BI_RLE4
    bool masksFollowHeader;      // BI_BITFIELDS masks as three DWORDs after a 40-byte header
    DWORD masks[3];
    DWORD entrySize;             // bytes per colour-table entry in the file: 3 (core) or 4
    DWORD statedEntries;         // the colour count the header states
    DWORD keptEntries;           // entries a converted block holds
    std::uint64_t tableOffset;   // file offset of the colour table
    std::uint64_t rowsOffset;    // file offset of the rows (bfOffBits)
    DWORD stride;
    DWORD rowBytes;              // every row (BI_RGB, BI_BITFIELDS); at most this much run-length data
};

bool KnownInfoSize(DWORD size) {
    // Core (OS/2 1.x), BITMAPINFOHEADER, its forms with RGB and RGBA masks, V4 and V5. The OS/2
    // 2.x header (16 to 64 bytes) gives compression values other meanings, so it is not taken.
    switch (size) {
        case kCoreHeaderSize:
        case 40:
        case 52:
        case 56:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

// A mask the painter can use: one run of set bits inside the pixel.
bool MaskFits(DWORD mask, WORD bitCount) {
    if (bitCount == 16 && mask > 0xFFFF) return false;
    if (mask == 0) return true;
    DWORD run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

bool Describe(BmpInput& input, const BYTE* fileHeader, const BYTE* info, DWORD infoSize,
              Layout& layout) {
    layout = Layout{};
    layout.infoSize = infoSize;
    std::int64_t width;
    std::int64_t height;
    WORD planes;
    WORD bitCount;
    DWORD compression = BI_RGB;
    BITMAPINFOHEADER& header = layout.header;
    if (infoSize == kCoreHeaderSize) {
        // The core header's width and height are unsigned 16-bit, its rows always bottom-up,
        // its colour entries 3 bytes, and it knows no compression and no 16 or 32 bits.
        width = LoadU16(info + 4);
        height = LoadU16(info + 6);
        planes = LoadU16(info + 8);
        bitCount = LoadU16(info + 10);
        if (bitCount == 16 || bitCount == 32) return Fail(input, BmpFailure::kUnsupported);
        layout.entrySize = 3;
        layout.statedEntries = bitCount <= 8 ? DWORD{1} << bitCount : 0;
    } else {
        std::memcpy(layout.rawHeader, info, sizeof layout.rawHeader);
        width = LoadS32(info + 4);
        height = LoadS32(info + 8);
        planes = LoadU16(info + 12);
        bitCount = LoadU16(info + 14);
        compression = LoadU32(info + 16);
        header.biSizeImage = LoadU32(info + 20);
        header.biXPelsPerMeter = LoadS32(info + 24);
        header.biYPelsPerMeter = LoadS32(info + 28);
        header.biClrUsed = LoadU32(info + 32);
        header.biClrImportant = LoadU32(info + 36);
        layout.entrySize = 4;
        layout.statedEntries = header.biClrUsed != 0 ? header.biClrUsed
                               : bitCount <= 8       ? DWORD{1} << bitCount
                                                     : 0;
    }

    layout.topDown = height < 0;
    if (height < 0) height = -height;  // 64-bit, so even -2^31 negates
    BmpHeaderInfo& stated = input.report.header;
    stated.width = width;
    stated.height = height;
    stated.bitCount = bitCount;
    stated.compression = compression;
    input.report.sizeKnown = true;

    if (planes != 1) return Fail(input, BmpFailure::kUnsupported);
    switch (bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return Fail(input, BmpFailure::kUnsupported);
    }
    if (width < 1 || height < 1) return Fail(input, BmpFailure::kDamaged);
    if (width > static_cast<std::int64_t>(kMaxWidth) ||
        height > static_cast<std::int64_t>(kMaxHeight))
        return Fail(input, BmpFailure::kTooLarge);

    switch (compression) {
        case BI_RGB:
            break;
        case BI_RLE8:
        case BI_RLE4:
            // Run-length rows are bottom-up by definition; their bit count is fixed by the code.
            if (bitCount != (compression == BI_RLE8 ? 8 : 4) || layout.topDown)
                return Fail(input, BmpFailure::kUnsupported);
            layout.runLength = true;
            break;
        case BI_BITFIELDS:
            if (bitCount != 16 && bitCount != 32) return Fail(input, BmpFailure::kUnsupported);
            if (infoSize == 40) {
                layout.masksFollowHeader = true;
            } else {
                for (int i = 0; i < 3; ++i) layout.masks[i] = LoadU32(info + 40 + 4 * i);
            }
            break;
        case BI_JPEG:  // a JPEG or PNG stream in place of rows: nothing that can paint it
        case BI_PNG:
        default:
            return Fail(input, BmpFailure::kUnsupported);
    }

    // Check before multiplying: width and bit count are bounded, so the stride is small; the
    // product with the height is then held below kMaxPixelBytes.
    std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(height) > kMaxPixelBytes / stride)
        return Fail(input, BmpFailure::kTooLarge);
    layout.stride = static_cast<DWORD>(stride);
    if (layout.runLength) {
        // No encoder spends more than two bytes per pixel, two per row end and two to close the
        // picture. Data beyond twice that is no part of this picture's stream (painting refuses
        // a longer biSizeImage as damaged), so it is not read, and run-length pictures cost
        // memory in proportion to their size just as uncompressed ones do.
        const std::uint64_t longest =
            2 * (2 * static_cast<std::uint64_t>(width) * height + 2 * height + 2);
        layout.rowBytes = static_cast<DWORD>(
            header.biSizeImage != 0 ? std::min<std::uint64_t>(header.biSizeImage, longest) : longest);
    } else {
        layout.rowBytes = static_cast<DWORD>(stride * static_cast<std::uint64_t>(height));
    }

    layout.keptEntries = bitCount <= 8 ? std::min(layout.statedEntries, DWORD{1} << bitCount) : 0;
    layout.tableOffset = kFileHeaderSize + infoSize + (layout.masksFollowHeader ? kMaskBytes : 0);
    layout.rowsOffset = LoadU32(fileHeader + 10);
    // Rows that begin inside the headers or masks contradict them.
    if (layout.rowsOffset < layout.tableOffset) return Fail(input, BmpFailure::kDamaged);
    stated.rowBytes = layout.rowBytes;

    header.biSize = kDibHeaderSize;
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height);
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    return true;
}

bool MasksFit(const Layout& layout) {
    if (layout.header.biCompression != BI_BITFIELDS) return true;
    return std::all_of(std::begin(layout.masks), std::end(layout.masks),
                       [&](DWORD mask) { return MaskFits(mask, layout.header.biBitCount); });
}

// A 40-byte header, bottom-up rows right after a colour table of at most 256 entries: the bytes
// after the file header are a packed DIB already, and the block receives them unchanged.
bool IsStandardLayout(const Layout& layout) {
    return layout.infoSize == kDibHeaderSize && !layout.topDown &&
           layout.statedEntries <= kMaxKeptEntries &&
           layout.rowsOffset == layout.tableOffset + 4 * std::uint64_t{layout.statedEntries};
}

// Header, masks and colour table as they stand at the block's start.
struct Prefix {
    BYTE bytes[kMaxPrefix];
    DWORD size;
    DWORD sizeImageAt;  // where biSizeImage lies, for run-length data whose size is learnt last
};

// Reads the colour table and passes over anything between it and the rows, building the
// block's first bytes. The file is then positioned at the first row.
bool ReadPrefix(BmpInput& input, Layout& layout, Prefix& prefix) {
    const DWORD maskBytes = layout.header.biCompression == BI_BITFIELDS ? kMaskBytes : 0;
    BYTE* masks = prefix.bytes + kDibHeaderSize;
    BYTE* table = masks + maskBytes;
    std::memcpy(masks, layout.masks, maskBytes);
    prefix.sizeImageAt = 20;

    if (IsStandardLayout(layout)) {
        DWORD tableBytes = 4 * layout.statedEntries;
        if (!ReadExactly(input, table, tableBytes)) return Fail(input, BmpFailure::kCutShort);
        std::memcpy(prefix.bytes, layout.rawHeader, kDibHeaderSize);
        // Uncompressed rows have a known size; a nonzero biSizeImage that disagrees is set right
        // so that the header never promises other than it holds. Run-length sizes come later.
        if (!layout.runLength && layout.header.biSizeImage != 0) {
            std::memcpy(prefix.bytes + prefix.sizeImageAt, &layout.rowBytes, 4);
        }
        prefix.size = kDibHeaderSize + maskBytes + tableBytes;
        return true;
    }

    // Entries that would lie at or after bfOffBits are pixels, not colours: the table is cut
    // there, and the kept entries it no longer reaches are black.
    std::uint64_t beforeRows = layout.rowsOffset - layout.tableOffset;
    DWORD wanted = layout.keptEntries * layout.entrySize;
    DWORD tableBytes = static_cast<DWORD>(std::min<std::uint64_t>(wanted, beforeRows));
    BYTE fileTable[4 * kMaxKeptEntries];
    if (!ReadExactly(input, fileTable, tableBytes)) return Fail(input, BmpFailure::kCutShort);
    DWORD present = tableBytes / layout.entrySize;
    // A picture of colour indices with no colour at all cannot be shown.
    if (layout.keptEntries != 0 && present == 0) return Fail(input, BmpFailure::kDamaged);
    std::memset(table, 0, 4 * layout.keptEntries);
    for (DWORD i = 0; i < present; ++i) {
        const BYTE* entry = fileTable + i * layout.entrySize;
        RGBQUAD colour{entry[0], entry[1], entry[2], 0};
        std::memcpy(table + 4 * i, &colour, sizeof colour);
    }
    if (!Skip(input, beforeRows - tableBytes)) return Fail(input, BmpFailure::kCutShort);

    BITMAPINFOHEADER header = layout.header;
    header.biClrUsed = layout.keptEntries;
    header.biClrImportant = std::min(header.biClrImportant, layout.keptEntries);
    if (!layout.runLength) header.biSizeImage = layout.rowBytes;
    std::memcpy(prefix.bytes, &header, sizeof header);
    prefix.size = kDibHeaderSize + maskBytes + 4 * layout.keptEntries;
    return true;
}

// Turns top-down rows into the bottom-up order painting takes. Unchecked: the region holds
// exactly height x stride bytes, as ReadRows allocated it.
void ReverseRows(BYTE* rows, DWORD stride, DWORD height) {
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(rows + top * stride, rows + (top + 1) * stride, rows + bottom * stride);
    }
}

// Uncompressed rows: the block is sized from the header, which bounds it to the picture's own
// size. Rows missing from a truncated file are zero-filled, so that a damaged or partly copied
// picture still shows what it holds; a file holding none of its rows is refused.
HGLOBAL ReadRows(BmpInput& input, const Layout& layout, const Prefix& prefix) {
    NewBlock block(prefix.size + layout.rowBytes);
    if (!block.base) return NoBlock(input, BmpFailure::kNoMemory);
    std::memcpy(block.base, prefix.bytes, prefix.size);
    BYTE* rows = block.base + prefix.size;
    DWORD got = ReadUpTo(input, rows, layout.rowBytes);
    if (got == 0) return NoBlock(input, BmpFailure::kNoRows);
    std::memset(rows + got, 0, layout.rowBytes - got);
    input.report.missingRowBytes = layout.rowBytes - got;
    if (layout.topDown) ReverseRows(rows, layout.stride, static_cast<DWORD>(layout.header.biHeight));
    return block.Release();
}

// Run-length data: its length is biSizeImage, or the rest of the file when that is 0, and in
// either case no more than the file holds, nor than the longest stream the picture can have. The block grows as the file delivers, so a header
// claiming far more than the file holds costs no memory beyond the file's own bytes; the block
// handed back holds exactly the data read, and biSizeImage says how much that is, which is
// where painting must stop.
HGLOBAL ReadRunLengthRows(BmpInput& input, const Layout& layout, Prefix& prefix) {
    const DWORD limit = layout.rowBytes;
    DWORD capacity = std::min(limit, kFirstRunLengthChunk);
    NewBlock block(prefix.size + capacity);
    if (!block.base) return NoBlock(input, BmpFailure::kNoMemory);
    DWORD filled = 0;
    for (;;) {
        filled += ReadUpTo(input, block.base + prefix.size + filled, capacity - filled);
        if (filled < capacity || capacity == limit) break;
        DWORD larger = capacity > limit / 2 ? limit : capacity * 2;
        NewBlock next(prefix.size + larger);
        if (!next.base) return NoBlock(input, BmpFailure::kNoMemory);
        std::memcpy(next.base + prefix.size, block.base + prefix.size, filled);
        block.Swap(next);
        capacity = larger;
    }
    if (filled == 0) return NoBlock(input, BmpFailure::kNoRows);
    if (filled != capacity) {
        NewBlock exact(prefix.size + filled);
        if (!exact.base) return NoBlock(input, BmpFailure::kNoMemory);
        std::memcpy(exact.base + prefix.size, block.base + prefix.size, filled);
        block.Swap(exact);
    }
    std::memcpy(prefix.bytes + prefix.sizeImageAt, &filled, 4);
    std::memcpy(block.base, prefix.bytes, prefix.size);
    return block.Release();
}

// The one parser behind both entries: headers, masks, the caller's check, colour table, rows.
HGLOBAL ReadBmp(BmpInput& input) {
    // A file shorter than its file header is not taken for a BMP on bytes never read.
    BYTE fileHeader[kFileHeaderSize];
    if (!ReadExactly(input, fileHeader, kFileHeaderSize)) return NoBlock(input, BmpFailure::kNotBmp);
    if (LoadU16(fileHeader) != kBmpMagic) return NoBlock(input, BmpFailure::kNotBmp);
    // bfSize is not used: the header fields and the file's real length decide what is read.

    BYTE info[kLargestInfoHeader];
    if (!ReadExactly(input, info, 4)) return NoBlock(input, BmpFailure::kCutShort);
    DWORD infoSize = LoadU32(info);
    if (!KnownInfoSize(infoSize)) return NoBlock(input, BmpFailure::kUnknownHeader);
    if (!ReadExactly(input, info + 4, infoSize - 4)) return NoBlock(input, BmpFailure::kCutShort);

    Layout layout;
    if (!Describe(input, fileHeader, info, infoSize, layout)) return 0;
    if (layout.masksFollowHeader) {
        BYTE masks[kMaskBytes];
        if (!ReadExactly(input, masks, kMaskBytes)) return NoBlock(input, BmpFailure::kCutShort);
        for (int i = 0; i < 3; ++i) layout.masks[i] = LoadU32(masks + 4 * i);
    }
    if (!MasksFit(layout)) return NoBlock(input, BmpFailure::kUnsupported);
    if (input.check && !input.check(input.checkUser, input.report.header))
        return NoBlock(input, BmpFailure::kRefused);

    Prefix prefix;
    if (!ReadPrefix(input, layout, prefix)) return 0;
    return layout.runLength ? ReadRunLengthRows(input, layout, prefix)
                            : ReadRows(input, layout, prefix);
}

}  // namespace

HGLOBAL ReadBmpFile(const char* path) {
    OpenFile file{_lopen(path, OF_READ)};
    if (file.handle == HFILE_ERROR) return 0;
    BmpInput input;
    input.file = file.handle;
    return ReadBmp(input);
}

HGLOBAL ReadBmpSource(BmpReadFunction read, void* user, BmpHeaderCheck check, void* checkUser,
                      BmpSourceReport* report) {
    BmpInput input;
    input.read = read;
    input.user = user;
    input.check = check;
    input.checkUser = checkUser;
    const HGLOBAL block = read ? ReadBmp(input) : NoBlock(input, BmpFailure::kNotBmp);
    if (report) *report = input.report;
    return block;
}

}  // namespace mirelbok
