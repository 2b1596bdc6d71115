/* Exporting an INDEXED image as a PI file: the layer's indices and the colormap in its order,
 * clear pixels as the transparent colour, written beside the old file and renamed over it. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <mirelbok/pi.h>

#include "pi_gimp.h"

/* The drawable's pixels: one index a pixel, and with an alpha channel its alpha beside. */
typedef struct {
    gint width, height;
    guint8* index;
    guint8* alpha; /* NULL without an alpha channel */
} Pixels;

static gboolean read_pixels(gint32 drawable, Pixels* out) {
    out->width = gimp_drawable_width(drawable);
    out->height = gimp_drawable_height(drawable);
    const gsize count = (gsize)out->width * out->height;
    const gboolean has_alpha = gimp_drawable_has_alpha(drawable);
    guint8* raw = g_try_malloc(count * (has_alpha ? 2 : 1));
    if (!raw) return FALSE;
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, 0, out->width, out->height), 1.0,
                    gimp_drawable_get_format(drawable), raw, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    out->index = raw;
    out->alpha = NULL;
    if (has_alpha) {
        /* Index and alpha interleaved: the indices go to the front, the alphas behind. */
        guint8* alpha = g_try_malloc(count);
        if (!alpha) {
            g_free(raw);
            return FALSE;
        }
        for (gsize i = 0; i < count; ++i) {
            alpha[i] = raw[2 * i + 1];
            raw[i] = raw[2 * i];
        }
        out->alpha = alpha;
    }
    return TRUE;
}

/* A pixel GIMP shows less than half covered is a transparent one in the file. */
static gboolean is_clear(const Pixels* pixels, gsize i) {
    return pixels->alpha && pixels->alpha[i] < 128;
}

gboolean pi_rows_pair(gint32 drawable) {
    Pixels pixels;
    const gint height = gimp_drawable_height(drawable);
    if (height < 2 || height % 2 != 0 || !read_pixels(drawable, &pixels)) return FALSE;
    gboolean pair = TRUE;
    const gsize width = (gsize)pixels.width;
    for (gint row = 0; row < height && pair; row += 2) {
        for (gsize x = 0; x < width && pair; ++x) {
            const gsize top = row * width + x, bottom = top + width;
            const gboolean clear = is_clear(&pixels, top);
            pair = clear == is_clear(&pixels, bottom) &&
                   (clear || pixels.index[top] == pixels.index[bottom]);
        }
    }
    g_free(pixels.index);
    g_free(pixels.alpha);
    return pair;
}

/* The index the clear pixels take: the one the image's parasite names while no opaque pixel
 * uses it, else the first colour no opaque pixel uses, else a new colour after the others.
 * -1 with *colours unchanged when there are no clear pixels and no named index. */
static gint transparent_index(const Pixels* pixels, gint named, gint* colours, GError** error) {
    gboolean used[256] = {FALSE};
    gboolean any_clear = FALSE;
    const gsize count = (gsize)pixels->width * pixels->height;
    for (gsize i = 0; i < count; ++i) {
        if (is_clear(pixels, i)) any_clear = TRUE;
        else used[pixels->index[i]] = TRUE;
    }
    if (!any_clear) return named >= 0 && named < *colours && !used[named] ? named : -1;
    if (named >= 0 && named < *colours && !used[named]) return named;
    for (gint i = 0; i < *colours; ++i)
        if (!used[i]) return i;
    if (*colours < 256) return (*colours)++;
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "all 256 colours are used by opaque pixels, so none is left to be the "
                "transparent colour: merge two colours or make fewer pixels transparent");
    return -2;
}

static int write_fd(void* user, const uint8_t* bytes, size_t size) {
    const int fd = *(const int*)user;
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return 0;
}

/* Writes the file beside `filename` under a temporary name and renames it over the old one,
 * so that a refused or failed export leaves whatever was there. */
static gboolean write_file(const gchar* given, const mirelbok_pi_picture* picture,
                           const mirelbok_pi_encode_options* options, GError** error) {
    const gchar* shown = gimp_filename_to_utf8(given);
    /* A link is written through: the file it names gets the new picture, the link stays. */
    char* resolved = realpath(given, NULL);
    gchar* filename = g_strdup(resolved ? resolved : given);
    free(resolved);
    gchar* folder = g_path_get_dirname(filename);
    gchar* base = g_path_get_basename(filename);
    gchar* name = g_strdup_printf(".%s.XXXXXX", base);
    gchar* temporary = g_build_filename(folder, name, NULL);
    g_free(folder);
    g_free(base);
    g_free(name);

    gboolean ok = FALSE;
    const int fd = g_mkstemp_full(temporary, O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                    "Could not write “%s”: %s", shown, g_strerror(code));
        g_free(temporary);
        g_free(filename);
        return FALSE;
    }
    /* The file keeps the permissions of the one it replaces, else gets the umask's. */
    struct stat old;
    if (g_stat(filename, &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }

    char message[512] = "";
    int descriptor = fd;
    const int32_t status = mirelbok_pi_encode(picture, options, write_fd, &descriptor, message,
                                              sizeof message);
    if (status == MIRELBOK_OK) {
        const gboolean synced = fsync(fd) == 0;
        const gboolean closed = close(fd) == 0;
        if (synced && closed && g_rename(temporary, filename) == 0) ok = TRUE;
        if (!ok) {
            const int code = errno;
            g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                        "Could not write “%s”: %s", shown, g_strerror(code));
        }
    } else {
        close(fd);
        if (status == MIRELBOK_WRITE_FAILED) {
            g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                        "Could not write “%s”: %s", shown, g_strerror(errno));
        } else {
            g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                        "“%s” cannot be exported as PI: %s.", shown,
                        message[0] ? message : mirelbok_status_string(status));
        }
    }
    if (!ok) g_unlink(temporary);
    g_free(temporary);
    g_free(filename);
    return ok;
}

gboolean pi_export_image(const gchar* filename, gint32 image, gint32 drawable,
                         const PiPictureFields* fields, const PiExportValues* values,
                         GError** error) {
    const gchar* shown = gimp_filename_to_utf8(filename);
    const gint width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
    /* Checked before the pixels are read, so that a huge picture is turned away at once. */
    if (width < 2 || width > 4096 || height < 1 || height > 32767) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                    "“%s” cannot be exported as PI: the picture is %d x %d; a PI file holds 2 "
                    "to 4096 pixels per row and 1 to 32767 rows.",
                    shown, width, height);
        return FALSE;
    }

    gint colours = 0;
    guint8* colormap = gimp_image_get_colormap(image, &colours);
    Pixels pixels;
    if (!read_pixels(drawable, &pixels)) {
        g_free(colormap);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
                    "“%s” cannot be exported as PI: not enough memory for its %d x %d pixels",
                    shown, width, height);
        return FALSE;
    }

    GError* refusal = NULL;
    const gint colormap_colours = colours;
    const gint transparent = transparent_index(&pixels, fields->transparent, &colours, &refusal);
    gboolean ok = FALSE;
    if (transparent >= -1) {
        if (transparent >= 0) {
            const gsize count = (gsize)width * height;
            for (gsize i = 0; i < count; ++i)
                if (is_clear(&pixels, i)) pixels.index[i] = (guint8)transparent;
        }
        /* The colormap in its order, padded with black to the planes' 16 or 256 entries. */
        const guint planes = colours <= 16 ? 4 : 8;
        guint8 palette[768] = {0};
        memcpy(palette, colormap, (gsize)MIN(colormap_colours, 256) * 3);

        mirelbok_pi_picture picture = {(uint32_t)width, (uint32_t)height, planes, pixels.index,
                                       (size_t)width, palette};
        mirelbok_pi_encode_options options;
        mirelbok_pi_encode_defaults(&options);
        options.transparent = transparent;
        options.has_position = fields->has_position;
        options.x = (int16_t)fields->x;
        options.y = (int16_t)fields->y;
        options.halve = fields->halve;
        /* A pair of 2, 1 without halving would make readers show every row twice. */
        if (!fields->halve && !(fields->aspect[0] == 2 && fields->aspect[1] == 1)) {
            options.aspect[0] = (uint8_t)fields->aspect[0];
            options.aspect[1] = (uint8_t)fields->aspect[1];
        }
        options.comment_utf8 = fields->comment;
        options.effort = values->effort;
        options.renumber = values->renumber;
        options.has_tag = fields->has_tag;
        memcpy(options.tag, fields->tag, 4);
        gimp_progress_init_printf("Exporting “%s”", shown);
        ok = write_file(filename, &picture, &options, error);
        gimp_progress_update(1.0);
    } else {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "“%s” cannot be exported as PI: %s.",
                    shown, refusal->message);
        g_error_free(refusal);
    }
    g_free(colormap);
    g_free(pixels.index);
    g_free(pixels.alpha);
    return ok;
}
