// The loader's incremental path. The face decodes from whole bytes or pulls them through a
// read function, and the host pushes them here, so the bytes are kept as they come and what
// has come is decoded again each time it has doubled: every row decoded from data that is
// there is shown, at most about three decodes' work in all, and the last decode, of all the
// data, gives the picture. A picture the host asks for smaller is instead decoded once, as the
// bytes come, on a thread that pulls them (streamed_decode.h), into the small pixbuf.
#include "plugins/gdk-pixbuf/incremental_load.h"

#include <cstdint>

#include "plugins/gdk-pixbuf/pi_pixbuf.h"
#include "plugins/gdk-pixbuf/scaled_load.h"
#include "plugins/gdk-pixbuf/streamed_decode.h"

namespace mirelbok::gdk {
namespace {

struct IncrementalLoad {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer user;
    GByteArray* data;
    std::size_t probedAt = 0;    // bytes held when the header was last found unfinished
    bool headerDone = false;
    bool declined = false;       // the host's size function asked for no picture
    bool shrunk = false;         // the host asked for it smaller: decoded straight into the
                                 // small pixbuf as the bytes come, on a thread of its own
    StreamedDecode* streamed = nullptr;
    mirelbok_pi_info info{};     // its comment points into bytes since moved: never read
    GdkPixbuf* pixbuf = nullptr;
    guchar* indices = nullptr;   // width x height colour indices, as the last decode left them
    std::size_t decodedAt = 0;   // bytes held at the last decode
    std::uint32_t rowsShown = 0; // rows painted into the pixbuf and announced to the host
};

// Reads the header when enough has come: probes again only when the bytes have doubled since
// the last try (so a header that comes a byte at a time costs a few probes, not thousands),
// and always once MIRELBOK_PI_PROBE_BYTES are there or the data has ended (`last`), when the
// probe's answer is final.
gboolean TryHeader(IncrementalLoad& load, bool last, GError** error) {
    const std::size_t held = load.data->len;
    if (!last && held < MIRELBOK_PI_PROBE_BYTES && held < 2 * load.probedAt) return TRUE;
    const int32_t status = mirelbok_pi_probe(load.data->data, held, &load.info);
    if (status == MIRELBOK_TRUNCATED && !last) {
        load.probedAt = held;
        return TRUE;
    }
    if (status != MIRELBOK_OK) {
        SetStatusError(status, error);
        return FALSE;
    }
    if (load.info.height == 0 && !CheckPictureSize(load.info, error)) return FALSE;
    load.headerDone = true;
    int width = static_cast<int>(load.info.width);
    int height = static_cast<int>(load.info.height);
    if (load.sizeFunc != nullptr) {
        load.sizeFunc(&width, &height, load.user);
        // A host that only wanted the size (gdk_pixbuf_get_file_info) says so with a zero.
        if (width == 0 || height == 0) {
            load.declined = true;
            return TRUE;
        }
    }
    // Thumbnailers ask for a small picture: it is made from the rows as they are decoded, so
    // the largest picture the format has takes no more memory than a small one.
    if (ShrinksInTheLoader(load.info, width, height)) {
        load.shrunk = true;
        load.pixbuf = NewPixbufOfSize(load.info, width, height, error);
        load.info.comment = nullptr;
        if (load.pixbuf == nullptr) return FALSE;
        load.streamed = StartStreamedDecode(load.info, load.pixbuf);
        if (load.streamed == nullptr) {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "Cannot start decoding the PI picture (no thread to be had)");
            return FALSE;
        }
        if (load.preparedFunc != nullptr) load.preparedFunc(load.pixbuf, nullptr, load.user);
        // The bytes held for the header go first; from now on none are held.
        FeedStreamedDecode(load.streamed, load.data->data, load.data->len);
        g_byte_array_set_size(load.data, 0);
        return TRUE;
    }
    if (!CheckPictureSize(load.info, error)) return FALSE;
    load.pixbuf = NewPixbufFor(load.info, error);
    load.info.comment = nullptr;
    if (load.pixbuf == nullptr) return FALSE;
    const std::size_t size = std::size_t{load.info.width} * load.info.height;
    load.indices = static_cast<guchar*>(g_try_malloc(size > 0 ? size : 1));
    if (load.indices == nullptr) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a PI picture of %u x %u pixels", load.info.width,
                    load.info.height);
        return FALSE;
    }
    load.decodedAt = load.info.header_size;
    if (load.preparedFunc != nullptr) load.preparedFunc(load.pixbuf, nullptr, load.user);
    return TRUE;
}

// Decodes all that has come and shows the rows it completed that were not shown yet. A row the
// face counts as decoded was made from bytes that are there, and later bytes never change it,
// so each row is painted and announced once. At the end (`last`), a file cut short gives the
// rows it holds and colour 0 below them, already painted.
gboolean DecodeWhatHasCome(IncrementalLoad& load, bool last, GError** error) {
    const std::size_t size = std::size_t{load.info.width} * load.info.height;
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, load.indices, load.info.width, size, {}};
    const mirelbok_pi_decode_options options = DecodeOptions();
    mirelbok_pi_report report{};
    const int32_t status =
        mirelbok_pi_decode(load.data->data, load.data->len, &options, &image, &report);
    if (status != MIRELBOK_OK) {
        SetStatusError(status, error);
        return FALSE;
    }
    load.decodedAt = load.data->len;
    const std::uint32_t rows = last ? load.info.height : report.rows;
    if (rows > load.rowsShown) {
        const std::uint32_t first = load.rowsShown;
        PaintRows(load.pixbuf, load.info, load.indices, image.palette, first, rows - first);
        load.rowsShown = rows;
        if (load.updatedFunc != nullptr) {
            load.updatedFunc(load.pixbuf, 0, static_cast<int>(first),
                             static_cast<int>(load.info.width), static_cast<int>(rows - first),
                             load.user);
        }
    }
    return TRUE;
}

}  // namespace

gpointer BeginPiLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                     GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError** /*error*/) {
    auto* load = new IncrementalLoad{sizeFunc, preparedFunc, updatedFunc, user,
                                     g_byte_array_new()};
    return load;
}

gboolean ContinuePiLoad(gpointer context, const guchar* bytes, guint size, GError** error) {
    auto& load = *static_cast<IncrementalLoad*>(context);
    if (load.declined) return TRUE;
    if (load.streamed != nullptr) {
        FeedStreamedDecode(load.streamed, bytes, size);
        return TRUE;
    }
    g_byte_array_append(load.data, bytes, size);
    if (!load.headerDone) {
        if (!TryHeader(load, false, error)) return FALSE;
        if (!load.headerDone || load.declined) return TRUE;
    }
    if (load.shrunk) return TRUE;  // handed to the decoding thread as it comes
    if (load.data->len >= 2 * load.decodedAt && load.rowsShown < load.info.height)
        return DecodeWhatHasCome(load, false, error);
    return TRUE;
}

gboolean StopPiLoad(gpointer context, GError** error) {
    auto* load = static_cast<IncrementalLoad*>(context);
    gboolean ok = TRUE;
    if (!load->declined) {
        // The header's last byte may have come after the last probe.
        if (!load->headerDone) ok = TryHeader(*load, true, error);
        if (load->streamed != nullptr) {
            const int32_t status = EndStreamedDecode(load->streamed);
            load->streamed = nullptr;
            if (ok && status != MIRELBOK_OK) {
                SetStatusError(status, error);
                ok = FALSE;
            }
            if (ok && load->updatedFunc != nullptr)
                load->updatedFunc(load->pixbuf, 0, 0, gdk_pixbuf_get_width(load->pixbuf),
                                  gdk_pixbuf_get_height(load->pixbuf), load->user);
        } else if (ok && !load->shrunk && load->pixbuf != nullptr && load->indices != nullptr) {
            ok = DecodeWhatHasCome(*load, true, error);
        }
    }
    g_free(load->indices);
    if (load->pixbuf != nullptr) g_object_unref(load->pixbuf);
    g_byte_array_unref(load->data);
    delete load;
    return ok;
}

}  // namespace mirelbok::gdk
