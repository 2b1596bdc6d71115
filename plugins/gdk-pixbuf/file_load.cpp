// The loader's whole-file path (gdk_pixbuf_new_from_file and friends): the face's decoder
// reads the open file itself, so the file is never held in memory, only its picture.
#include "plugins/gdk-pixbuf/file_load.h"

#include <cstdio>

#include "plugins/gdk-pixbuf/pi_pixbuf.h"

namespace mirelbok::gdk {
namespace {

std::size_t ReadFromFile(void* user, std::uint8_t* into, std::size_t max) {
    return std::fread(into, 1, max, static_cast<FILE*>(user));
}

}  // namespace

GdkPixbuf* LoadPiFile(FILE* file, GError** error) {
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info{};
    const int32_t opened = mirelbok_pi_decoder_open(ReadFromFile, file, &decoder, &info);
    if (opened != MIRELBOK_OK) {
        SetStatusError(opened, error);
        return nullptr;
    }
    GdkPixbuf* pixbuf = nullptr;
    guchar* indices = nullptr;
    if (CheckPictureSize(info, error) && (pixbuf = NewPixbufFor(info, error)) != nullptr) {
        const std::size_t size = std::size_t{info.width} * info.height;
        indices = static_cast<guchar*>(g_try_malloc(size > 0 ? size : 1));
        if (indices == nullptr) {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory for a PI picture of %u x %u pixels", info.width,
                        info.height);
        } else {
            mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, indices, info.width, size, {}};
            const mirelbok_pi_decode_options options = DecodeOptions();
            mirelbok_pi_report report{};
            const int32_t decoded = mirelbok_pi_decoder_decode(decoder, &options, &image, &report);
            // A file that ends early still gives its picture: the rows it holds, colour 0
            // below them, as the face leaves them.
            if (decoded == MIRELBOK_OK) {
                PaintRows(pixbuf, info, indices, image.palette, 0, info.height);
            } else {
                SetStatusError(decoded, error);
                g_clear_object(&pixbuf);
            }
        }
        if (indices == nullptr) g_clear_object(&pixbuf);
    }
    g_free(indices);
    mirelbok_pi_decoder_close(decoder);
    return pixbuf;
}

}  // namespace mirelbok::gdk
