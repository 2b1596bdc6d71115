/* The PI file's own fields as an image's parasites: read for an export, written by an open and
 * by the export dialog. Each is a short, zero-ended text, so that scripts can set them too. */
#include <stdio.h>
#include <string.h>

#include "pi_gimp.h"

/* The parasite's text, or NULL when the image has none; g_free it. */
static gchar* text_parasite(gint32 image, const gchar* name) {
    GimpParasite* parasite = gimp_image_get_parasite(image, name);
    if (!parasite) return NULL;
    gchar* text = g_strndup(gimp_parasite_data(parasite), gimp_parasite_data_size(parasite));
    gimp_parasite_free(parasite);
    return text;
}

void pi_set_text_parasite(gint32 image, const gchar* name, const gchar* text) {
    if (!text) {
        gimp_image_detach_parasite(image, name);
        return;
    }
    /* Persistent, so that an XCF of the picture exports the same PI file later. */
    GimpParasite* parasite =
        gimp_parasite_new(name, GIMP_PARASITE_PERSISTENT, strlen(text) + 1, text);
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
}

/* Two whole numbers from "A B", within [low, high]. */
static gboolean parse_pair(const gchar* text, gint low, gint high, gint* a, gint* b) {
    char end = 0;
    if (!text || sscanf(text, "%d %d %c", a, b, &end) != 2) return FALSE;
    return *a >= low && *a <= high && *b >= low && *b <= high;
}

void pi_fields_from_image(gint32 image, PiPictureFields* fields) {
    memset(fields, 0, sizeof *fields);
    fields->transparent = -1;

    gchar* text = text_parasite(image, PI_PARASITE_COMMENT);
    if (text && text[0]) fields->comment = text;
    else g_free(text);

    text = text_parasite(image, PI_PARASITE_POSITION);
    fields->has_position = parse_pair(text, -32768, 32767, &fields->x, &fields->y);
    g_free(text);

    gint a = 0, b = 0;
    text = text_parasite(image, PI_PARASITE_ASPECT);
    if (parse_pair(text, 0, 255, &a, &b)) {
        if (a == 2 && b == 1) {
            fields->halve = TRUE;
        } else {
            fields->aspect[0] = a;
            fields->aspect[1] = b;
        }
    }
    g_free(text);

    text = text_parasite(image, PI_PARASITE_TAG);
    guint tag = 0;
    char end = 0;
    if (text && strlen(text) == 8 && sscanf(text, "%8x%c", &tag, &end) == 1) {
        fields->has_tag = TRUE;
        for (int i = 0; i < 4; ++i) fields->tag[i] = (guint8)(tag >> (24 - 8 * i));
    }
    g_free(text);

    text = text_parasite(image, PI_PARASITE_TRANSPARENT);
    gint index = -1;
    if (text && sscanf(text, "%d %c", &index, &end) == 1 && index >= 0 && index <= 255)
        fields->transparent = index;
    g_free(text);
}

void pi_fields_to_image(gint32 image, const PiPictureFields* fields) {
    pi_set_text_parasite(image, PI_PARASITE_COMMENT, fields->comment);

    gchar* text = fields->has_position ? g_strdup_printf("%d %d", fields->x, fields->y) : NULL;
    pi_set_text_parasite(image, PI_PARASITE_POSITION, text);
    g_free(text);

    text = fields->halve ? g_strdup("2 1")
           : (fields->aspect[0] || fields->aspect[1])
               ? g_strdup_printf("%d %d", fields->aspect[0], fields->aspect[1])
               : NULL;
    pi_set_text_parasite(image, PI_PARASITE_ASPECT, text);
    g_free(text);
}

void pi_fields_clear(PiPictureFields* fields) {
    g_free(fields->comment);
    fields->comment = NULL;
}
