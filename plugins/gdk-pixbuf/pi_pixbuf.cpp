// The pixbuf side of the gdk-pixbuf loader: the size limit, the pixbuf for a header, rows
// painted from colour indices, and errors.
#include "plugins/gdk-pixbuf/pi_pixbuf.h"

#include <cctype>
#include <string>

namespace mirelbok::gdk {
namespace {

// The index whose pixels are clear: the low 8 bits of the stored value, as the face reads it,
// or -1 when the file names none or one the picture's colours cannot reach.
int ClearIndex(const mirelbok_pi_info& info) {
    if (info.transparent < 0) return -1;
    const int index = info.transparent & 0xFF;
    return index < static_cast<int>(info.colours) ? index : -1;
}

}  // namespace

gboolean CheckPictureSize(const mirelbok_pi_info& info, GError** error) {
    // Both are at most 4096 and 32767 after the probe, so the product cannot overflow.
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (info.height == 0) {
        // A pixbuf has at least one row; a header of no rows holds nothing to show.
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "The PI picture has no rows: its header gives a height of 0");
        return FALSE;
    }
    if (pixels <= kMaxPixels) return TRUE;
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "The PI picture is too large to load: %u x %u pixels, more than the %llu this "
                "loader takes",
                info.width, info.height, static_cast<unsigned long long>(kMaxPixels));
    return FALSE;
}

GdkPixbuf* NewPixbufFor(const mirelbok_pi_info& info, GError** error) {
    return NewPixbufOfSize(info, static_cast<int>(info.width), static_cast<int>(info.height),
                           error);
}

GdkPixbuf* NewPixbufOfSize(const mirelbok_pi_info& info, int width, int height, GError** error) {
    const bool alpha = ClearIndex(info) >= 0;
    // gdk_pixbuf_new returns null, never aborts, when the size overflows or memory is short.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    if (pixbuf == nullptr) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a PI picture of %d x %d pixels", width, height);
        return nullptr;
    }
    const guint32 colour0 = (guint32{info.palette[0]} << 24) | (guint32{info.palette[1]} << 16) |
                            (guint32{info.palette[2]} << 8) |
                            (ClearIndex(info) == 0 ? 0u : 0xFFu);
    gdk_pixbuf_fill(pixbuf, colour0);

    if (info.comment_utf8_size > 0) {
        std::string comment(info.comment_utf8_size + 1, '\0');
        mirelbok_pi_comment_utf8(&info, comment.data(), comment.size());
        comment.resize(info.comment_utf8_size);
        gdk_pixbuf_set_option(pixbuf, "comment", comment.c_str());
    }
    return pixbuf;
}

void PaintRows(GdkPixbuf* pixbuf, const mirelbok_pi_info& info, const std::uint8_t* indices,
               const std::uint8_t* palette, std::uint32_t first, std::uint32_t count) {
    const int clear = ClearIndex(info);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (std::uint32_t row = first; row < first + count; ++row) {
        const std::uint8_t* in = indices + std::size_t{row} * info.width;
        guchar* out = pixels + row * stride;
        for (std::uint32_t x = 0; x < info.width; ++x, out += channels) {
            const std::uint8_t* colour = palette + 3 * in[x];
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            if (channels == 4) out[3] = in[x] == clear ? 0 : 0xFF;
        }
    }
}

void SetStatusError(std::int32_t status, GError** error) {
    GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;
    std::string message;
    switch (status) {
    case MIRELBOK_NOT_PI:
    case MIRELBOK_BAD_PLANES:
        code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        message = mirelbok_status_string(status);
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        break;
    case MIRELBOK_NO_MEMORY:
    case MIRELBOK_TOO_MANY_PIXELS:
        code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        message = std::string("Cannot load the PI picture: ") + mirelbok_status_string(status);
        break;
    case MIRELBOK_TRUNCATED:
    case MIRELBOK_WIDTH_OUT_OF_RANGE:
    case MIRELBOK_HEIGHT_OUT_OF_RANGE:
    case MIRELBOK_HEADER_TOO_LONG:
        code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        message = std::string("Invalid PI picture: ") + mirelbok_status_string(status);
        break;
    default:
        message = std::string("Cannot load the PI picture: ") + mirelbok_status_string(status);
        break;
    }
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

mirelbok_pi_decode_options DecodeOptions() {
    mirelbok_pi_decode_options options{};
    options.max_pixels = kMaxPixels;
    return options;
}

}  // namespace mirelbok::gdk
