// The Qt 6 image plugin on arbitrary bytes, as Qt programs reach it: QImageReader loads the
// plugin this build made (the instrumented libmirelbok_pi.so, from the build folder, as an
// installed one is found) and asks it canRead, the size and the picture, once from a QBuffer
// and once from a sequential device that hands the bytes over in pieces. The plugin must never
// crash the program, its answers must agree with the face's on the same bytes, and both devices
// must give the same picture.
//
// The input is the PI file, whole, so that every seed is a plain PI file. Its last eight bytes
// also seed the sequential device's piece sizes, whether it pauses now and then (reads that
// give nothing until the reader waits, as a pipe does), and whether Qt finds the format by
// content rather than by name.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/face_checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/piece_reader.h"
#include "mirelbok/pi.h"

using namespace mirelbok::fuzzing;

namespace {

// Qt's allocation limit for the fuzzer, in megabytes (Qt counts 32 bits a pixel: 1M pixels, as
// pi_decode's limit): well above most pictures, well below a 4096 x 32767 one. The largest
// sizes take the same path as the others and would cost the fuzzer most of its speed; the
// plugin's tests read the largest under Qt's own limit.
constexpr int kAllocationLimitMegabytes = 4;

struct Choices {
    Random random;
    bool pauses;      // the sequential device gives nothing now and then until waited for
    bool byContent;   // QImageReader without a format name: it must find "pi" by content
};

Choices ChoicesOf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0xCBF29CE484222325u;
    for (std::size_t i = size > 8 ? size - 8 : 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3u;
    Choices choices{Random{seed}, false, false};
    const std::uint64_t bits = choices.random.Next();
    choices.pauses = (bits & 3) == 0;
    choices.byContent = (bits >> 2 & 1) != 0;
    return choices;
}

// A pipe's worth of behaviour: no seeking, reads that give pieces of sizes drawn from the
// input, and, when it pauses, reads that give nothing until waitForReadyRead says more came.
class PieceDevice final : public QIODevice {
public:
    PieceDevice(const std::uint8_t* data, std::size_t size, const Choices& choices)
        : data_(data), size_(size), random_(choices.random), pauses_(choices.pauses) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return QIODevice::bytesAvailable() + (paused_ ? 0 : qint64(size_ - at_));
    }
    bool waitForReadyRead(int) override {
        paused_ = false;
        return at_ < size_;
    }

protected:
    qint64 readData(char* into, qint64 max) override {
        if (at_ == size_ || max <= 0) return 0;
        if (paused_) return 0;
        if (pauses_ && random_.Next() % 4 == 0) {
            paused_ = true;
            return 0;
        }
        const std::size_t count = std::min(PieceSize(random_, std::size_t(max)), size_ - at_);
        std::memcpy(into, data_ + at_, count);
        at_ += count;
        return qint64(count);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    Random random_;
    bool pauses_;
    bool paused_ = false;
    std::size_t at_ = 0;
};

// What the face says of the bytes: the header, and the picture as INDEX8 when it fits Qt's limit.
struct FaceView {
    std::int32_t probed = MIRELBOK_INVALID_ARGUMENT;
    mirelbok_pi_info info{};
    bool readable = false;  // QImageReader must give a picture
    std::vector<std::uint8_t> indices;
    std::uint8_t palette[768] = {};
    std::string comment;
};

// Qt's allocateImage counts every picture at 32 bits a pixel, whatever its format.
std::uint64_t QtImageBytes(const mirelbok_pi_info& info) { return std::uint64_t{4} * info.width * info.height; }

FaceView FaceViewOf(const std::uint8_t* data, std::size_t size) {
    FaceView view;
    view.probed = mirelbok_pi_probe(data, size, &view.info);
    if (view.probed != MIRELBOK_OK) return view;
    if (view.info.comment_utf8_size > 0) {
        view.comment.resize(view.info.comment_utf8_size + 1);
        mirelbok_pi_comment_utf8(&view.info, view.comment.data(), view.comment.size());
        view.comment.resize(view.info.comment_utf8_size);
    }
    const std::uint64_t bytes = QtImageBytes(view.info);
    if (view.info.height == 0 || bytes > std::uint64_t{kAllocationLimitMegabytes} << 20) return view;
    view.readable = true;
    view.indices.resize(std::size_t{view.info.width} * view.info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, view.indices.data(), view.info.width,
                            view.indices.size(), {}};
    mirelbok_pi_report report{};
    Check(mirelbok_pi_decode(data, size, nullptr, &image, &report) == MIRELBOK_OK,
          "the face does not decode a picture whose header it takes");
    std::memcpy(view.palette, image.palette, sizeof view.palette);
    return view;
}

// The picture QImageReader gave against the face's decode of the same bytes: size, format,
// colours, every pixel and the comment.
MIRELBOK_NOT_STEERING void CheckPicture(const QImage& image, const FaceView& face) {
    Check(image.width() == int(face.info.width) && image.height() == int(face.info.height),
          "the plugin's picture and the face's differ in size");
    Check(image.format() == QImage::Format_Indexed8, "the plugin's picture is not Format_Indexed8");
    const QVector<QRgb> table = image.colorTable();
    Check(table.size() == int(face.info.colours), "the colour table is not as long as the header says");
    for (int i = 0; i < table.size(); ++i)
        Check(qRed(table[i]) == face.palette[3 * i] && qGreen(table[i]) == face.palette[3 * i + 1] &&
                  qBlue(table[i]) == face.palette[3 * i + 2],
              "the plugin's colour table and the face's palette differ");
    for (int y = 0; y < image.height(); ++y)
        Check(std::memcmp(image.constScanLine(y), face.indices.data() + std::size_t(y) * face.info.width,
                          face.info.width) == 0,
              "the plugin's pixels and the face's differ");
    Check(image.text(QStringLiteral("Description")) == QString::fromStdString(face.comment),
          "the picture's Description is not the comment");
}

// One reader on `device`: canRead and the size first, which only peek (a random-access device
// stays where it was), then the picture.
QImage ReadThrough(QIODevice& device, const FaceView& face, const Choices& choices, bool sequential) {
    QImageReader reader(&device, choices.byContent ? QByteArray() : QByteArray("pi"));
    const bool canRead = reader.canRead();
    const bool header = face.probed == MIRELBOK_OK;
    // Found by content, the bytes may be another format that one of Qt's own readers takes:
    // those are not what is fuzzed here, and the plugin must only claim the PI headers.
    if (choices.byContent && canRead && reader.format() != "pi") {
        Check(!header, "Qt finds a PI header to be another format");
        return {};
    }
    // A sequential device that pauses before the header is whole is, for canRead, a file
    // that is not there yet; otherwise canRead is the face's probe.
    if (!(sequential && choices.pauses))
        Check(canRead == header, "canRead and the face's probe disagree");
    else
        Check(!canRead || header, "canRead takes bytes the face's probe refuses");
    // Without a format name, no reader is made for bytes nobody takes.
    if (choices.byContent && !canRead) return {};
    if (!sequential) Check(device.pos() == 0, "canRead moved the device");
    const QSize size = reader.size();
    if (canRead || !sequential) {
        if (header)
            Check(size == QSize(int(face.info.width), int(face.info.height)), "option(Size) is not the header's");
        else
            Check(!size.isValid(), "option(Size) answers for bytes that are no PI header");
    }
    if (!sequential) Check(device.pos() == 0, "option(Size) moved the device");
    const QImage image = reader.read();
    if (face.readable)
        Check(!image.isNull(), "no picture from a header the face takes, within the allocation limit");
    else
        Check(image.isNull(), "a picture from bytes the face refuses, or over the allocation limit");
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Only this build's plugin: Qt's own ones in the system folder are not what is fuzzed.
    QCoreApplication::setLibraryPaths({QStringLiteral(MIRELBOK_FUZZ_QT_PLUGIN_DIR)});
    QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
    // Qt says so each time it refuses a picture over the limit; the check below does instead.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.warning=false"));
    static QCoreApplication application(*argc, *argv);
    // Load the plugin now, before the fuzzer counts the modules whose coverage it follows.
    Check(QImageReader::supportedImageFormats().contains("pi"), "the PI plugin is not found");
    QByteArray nothing;
    QBuffer buffer(&nothing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader(&buffer, "pi").read();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Choices choices = ChoicesOf(data, size);
    const FaceView face = FaceViewOf(data, size);

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage fromBuffer = ReadThrough(buffer, face, choices, false);
    if (!fromBuffer.isNull()) CheckPicture(fromBuffer, face);

    PieceDevice device(data, size, choices);
    device.open(QIODevice::ReadOnly);
    const QImage fromDevice = ReadThrough(device, face, choices, true);
    if (!fromDevice.isNull()) Check(fromDevice == fromBuffer, "the sequential device gives another picture");
    return 0;
}
