// `pitool thumbnail` on arbitrary input, two ways chosen by the first byte: the scaler alone on
// pictures of every size up to 63 x 63 (0 and 1 rows and columns included) into squares of every
// size, and the whole command on bytes as a PI file, as the desktops' thumbnailers run it (an
// input that begins with "P" is a file whole, as the seeds are, shrunk into 256 x 256). The
// command's half runs a few hundred inputs a second, not thousands: each writes its input and
// its PNG to files (the PNG through the atomic write, with its fsync), compresses and reads the
// PNG back, and decodes pictures up to the 64 MiB cap; the scaler's half, in memory, is the
// cheap variant and runs in the same target.
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "mirelbok/pi.h"
#include "tools/pitool/messages.h"
#include "tools/pitool/thumbnail.h"
#include "tools/pitool/thumbnail_scaler.h"

namespace {

using mirelbok::fuzzing::Check;
namespace pitool = mirelbok::pitool;

// The byte at `at`, or 0 past the end: every input is some picture.
std::uint8_t At(const std::uint8_t* data, std::size_t size, std::size_t at) {
    return at < size ? data[at] : 0;
}

void CheckShape(pitool::ThumbnailShape shape, std::uint32_t width, std::uint32_t height,
                std::uint32_t size) {
    const bool empty = width == 0 || height == 0;
    Check(empty == (shape.width == 0 || shape.height == 0), "a thumbnail of nothing, or none");
    Check(empty == (shape.width == 0 && shape.height == 0), "a thumbnail with one empty side");
    Check(shape.width <= width && shape.height <= height, "a thumbnail larger than the picture");
    Check(shape.width <= size && shape.height <= size, "a thumbnail larger than its square");
}

// The scaler: byte 1 and 2 the picture's size, 3 the square's, 4 the transparent index (255:
// none), then the palette's first 48 bytes and the pixels' indices, 0 where the input ends.
void Scale(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t width = At(data, size, 1) % 64;
    const std::uint32_t height = At(data, size, 2) % 64;
    const std::uint32_t square = 1 + At(data, size, 3) % 64;
    pitool::IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.transparent = At(data, size, 4) == 255 ? -1 : At(data, size, 4) % 16;
    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < 48; ++i) palette[i] = At(data, size, 5 + i);
    picture.palette = palette.data();
    // Exactly the picture's indices, so that a read past them is caught; none for an empty one,
    // as the face leaves a picture of no rows.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = At(data, size, 53 + i) % 16;
    picture.pixels = pixels.empty() ? nullptr : pixels.data();

    const pitool::ThumbnailShape shape = pitool::FitThumbnail(width, height, square);
    CheckShape(shape, width, height, square);
    std::vector<std::uint8_t> out(3, 0xEE);
    pitool::ShrinkPicture(picture, shape, out);
    const bool alpha = pitool::ThumbnailHasAlpha(picture);
    const std::size_t channels = alpha ? 4 : 3;
    Check(out.size() == std::size_t{shape.width} * shape.height * channels,
          "the thumbnail's pixels are not its size");
    if (shape.width != width || shape.height != height) return;
    // Kept at its size, every pixel is exactly its colour, the transparent one clear.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* got = out.data() + i * channels;
        if (alpha && pixels[i] == picture.transparent) {
            Check(got[3] == 0, "the transparent colour is not clear");
            continue;
        }
        Check(std::memcmp(got, palette.data() + 3 * pixels[i], 3) == 0,
              "a picture kept at its size changed colour");
        if (alpha) Check(got[3] == 255, "an opaque pixel is not opaque");
    }
}

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The command's output folder, the process's own.
const std::string& OutputFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirelbok-thumb.XXXXXX";
        if (!::mkdtemp(made.data())) mirelbok::fuzzing::InputFile::Fail("mkdtemp failed");
        std::atexit([] { ::rmdir(OutputFolder().c_str()); });
        return made;
    }();
    return folder;
}

// The command on `fileSize` bytes of `file` into a square of `square`.
void Command(const std::uint8_t* file, std::size_t fileSize, std::uint32_t square) {
    static mirelbok::fuzzing::InputFile input;
    pitool::ThumbnailRequest request;
    request.input = input.Write(file, fileSize);
    request.output = OutputFolder() + "/out.png";
    request.size = square;
    // Small enough that the largest headers are refused quickly, large enough for most.
    request.memoryCap = std::uint64_t{64} << 20;

    pitool::MessageSink messages;
    pitool::CaptureMessages(&messages);
    const int status = pitool::RunThumbnail(request);
    pitool::CaptureMessages(nullptr);

    struct stat written {};
    const bool made = ::stat(request.output.c_str(), &written) == 0;
    mirelbok_pi_info info;
    const std::size_t probed = fileSize < MIRELBOK_PI_PROBE_BYTES ? fileSize : MIRELBOK_PI_PROBE_BYTES;
    const bool header = mirelbok_pi_probe(file, probed, &info) == MIRELBOK_OK;
    if (status != pitool::kExitOk) {
        Check(status == pitool::kExitFailure, "a status other than 0 or 1");
        Check(!made, "a failed thumbnail left a file");
        Check(messages.failures.size() == 1, "a failure without exactly one reason");
        Check(messages.text.find('\n') == messages.text.size() - 1, "a reason of more than one line");
        return;
    }
    Check(header, "a thumbnail of a file the probe refuses");
    Check(info.height > 0, "a thumbnail of a picture without rows");
    Check(made, "success without a file");
    Check(messages.failures.empty(), "success with a failure");

    std::vector<std::uint8_t> png(static_cast<std::size_t>(written.st_size));
    std::FILE* in = std::fopen(request.output.c_str(), "rb");
    Check(in != nullptr, "the thumbnail cannot be opened");
    Check(std::fread(png.data(), 1, png.size(), in) == png.size(), "the thumbnail cannot be read");
    std::fclose(in);
    ::unlink(request.output.c_str());
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
    spng_set_png_buffer(context.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(context.get(), &ihdr) == 0, "the thumbnail is not a PNG");
    const pitool::ThumbnailShape shape = pitool::FitThumbnail(info.width, info.height, request.size);
    CheckShape(shape, info.width, info.height, request.size);
    Check(ihdr.width == shape.width && ihdr.height == shape.height, "the thumbnail is not the fitted size");
    std::size_t bytes = 0;
    Check(spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytes) == 0, "no size for the PNG");
    std::vector<std::uint8_t> rgba(bytes);
    Check(spng_decode_image(context.get(), rgba.data(), bytes, SPNG_FMT_RGBA8, 0) == 0,
          "the thumbnail's pixels cannot be read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 160000) return -1;
    if (At(data, size, 0) == 'P')
        Command(data, size, pitool::kDefaultThumbnailSize);
    else if (At(data, size, 0) & 1)  // byte 1 picks the square (1 to 256), the rest is the file
        Command(data + (size < 2 ? size : 2), size < 2 ? 0 : size - 2, 1 + At(data, size, 1));
    else
        Scale(data, size);
    return 0;
}
