/* Opening a PI file as a GIMP image: an INDEXED image with the file's colours in their order,
 * the transparent colour as an alpha channel, and the file's other fields as parasites. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <glib/gstdio.h>
#include <mirelbok/pi.h>

#include "pi_gimp.h"

static size_t read_file(void* user, uint8_t* into, size_t max) {
    return fread(into, 1, max, (FILE*)user);
}

/* The rows handed to GIMP at a time: a band keeps the extra buffer for the alpha channel
 * small however tall the picture is. */
enum { BAND_ROWS = 128 };

/* Hands the decoded indices to the layer; with `transparent` >= 0 the layer has an alpha
 * channel, clear exactly where a pixel holds that index. */
static void fill_layer(gint32 layer, const guint8* pixels, guint width, guint height,
                       gint transparent) {
    GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
    const Babl* format = gimp_drawable_get_format(layer);
    guint8* band = transparent >= 0 ? g_malloc((gsize)width * 2 * BAND_ROWS) : NULL;
    for (guint top = 0; top < height; top += BAND_ROWS) {
        const guint rows = MIN((guint)BAND_ROWS, height - top);
        const guint8* source = pixels + (gsize)top * width;
        if (band) {
            for (gsize i = 0; i < (gsize)rows * width; ++i) {
                band[2 * i] = source[i];
                band[2 * i + 1] = source[i] == transparent ? 0 : 255;
            }
            source = band;
        }
        gegl_buffer_set(buffer, GEGL_RECTANGLE(0, (gint)top, (gint)width, (gint)rows), 0, format,
                        source, GEGL_AUTO_ROWSTRIDE);
        gimp_progress_update((gdouble)(top + rows) / height);
    }
    g_free(band);
    g_object_unref(buffer);
}

/* The file's fields GIMP has no place for, as the image's parasites (pi_gimp.h). */
static void attach_fields(gint32 image, const mirelbok_pi_info* info) {
    if (info->comment_utf8_size > 0) {
        gchar* comment = g_malloc(info->comment_utf8_size + 1);
        mirelbok_pi_comment_utf8(info, comment, info->comment_utf8_size + 1);
        pi_set_text_parasite(image, PI_PARASITE_COMMENT, comment);
        g_free(comment);
    }
    /* A stored position of 0, 0 reads the same as none, and is written back as none. */
    if (info->x != 0 || info->y != 0) {
        gchar* text = g_strdup_printf("%d %d", info->x, info->y);
        pi_set_text_parasite(image, PI_PARASITE_POSITION, text);
        g_free(text);
    }
    if (info->aspect[0] != 0 || info->aspect[1] != 0) {
        gchar* text = g_strdup_printf("%u %u", info->aspect[0], info->aspect[1]);
        pi_set_text_parasite(image, PI_PARASITE_ASPECT, text);
        g_free(text);
    }
    gchar* tag = g_strdup_printf("%02x%02x%02x%02x", info->tag[0], info->tag[1], info->tag[2],
                                 info->tag[3]);
    pi_set_text_parasite(image, PI_PARASITE_TAG, tag);
    g_free(tag);
    if (info->transparent >= 0) {
        gchar* text = g_strdup_printf("%d", info->transparent & 0xFF);
        pi_set_text_parasite(image, PI_PARASITE_TRANSPARENT, text);
        g_free(text);
    }
}

gint32 pi_load_image(const gchar* filename, gboolean report_cut_off, GError** error) {
    const gchar* shown = gimp_filename_to_utf8(filename);
    FILE* file = g_fopen(filename, "rb");
    if (!file) {
        const int code = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                    "Could not open “%s” for reading: %s", shown, g_strerror(code));
        return -1;
    }
    gimp_progress_init_printf("Opening “%s”", shown);

    mirelbok_pi_decoder* decoder = NULL;
    mirelbok_pi_info info;
    int32_t status = mirelbok_pi_decoder_open(read_file, file, &decoder, &info);
    if (status != MIRELBOK_OK) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "“%s” cannot be opened as a PI picture: %s",
                    shown, mirelbok_status_string(status));
        fclose(file);
        return -1;
    }

    /* A GIMP image has at least one row; a header of no rows holds nothing to show. */
    if (info.height == 0) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                    "“%s” holds no picture: its header gives it no rows", shown);
        mirelbok_pi_decoder_close(decoder);
        fclose(file);
        return -1;
    }

    /* The header is checked against the format's limits, so width x height fits in memory
     * terms the format allows (at most 4096 x 32767 bytes); only the allocation can fail. */
    const gsize size = (gsize)info.width * info.height;
    guint8* pixels = g_try_malloc(size);
    if (!pixels) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
                    "“%s” is %u x %u pixels, and there is not enough memory to open it", shown,
                    info.width, info.height);
        mirelbok_pi_decoder_close(decoder);
        fclose(file);
        return -1;
    }
    mirelbok_pi_image target = {MIRELBOK_FORMAT_INDEX8, pixels, info.width, size, {0}};
    mirelbok_pi_report report;
    status = mirelbok_pi_decoder_decode(decoder, NULL, &target, &report);
    fclose(file);
    if (status != MIRELBOK_OK) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "“%s” cannot be opened as a PI picture: %s",
                    shown, mirelbok_status_string(status));
        g_free(pixels);
        mirelbok_pi_decoder_close(decoder);
        return -1;
    }

    const gint32 image = gimp_image_new((gint)info.width, (gint)info.height, GIMP_INDEXED);
    gimp_image_set_filename(image, filename);
    gimp_image_set_colormap(image, target.palette, (gint)info.colours);
    const gint transparent = info.transparent >= 0 ? (info.transparent & 0xFF) : -1;
    const gint32 layer =
        gimp_layer_new(image, "Background", (gint)info.width, (gint)info.height,
                       transparent >= 0 ? GIMP_INDEXEDA_IMAGE : GIMP_INDEXED_IMAGE, 100,
                       gimp_image_get_default_new_layer_mode(image));
    gimp_image_insert_layer(image, layer, -1, 0);
    fill_layer(layer, pixels, info.width, info.height, transparent);
    g_free(pixels);
    attach_fields(image, &info);
    /* The comment lives in the decoder, so it closes only now. */
    mirelbok_pi_decoder_close(decoder);

    if (!report.complete && report_cut_off) {
        g_message("“%s” ends early: only the top %u of its %u rows are in the file; the rows "
                  "below them are colour 0.",
                  shown, report.rows, info.height);
    }
    gimp_progress_update(1.0);
    return image;
}
