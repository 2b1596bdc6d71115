/* The GIMP plug-in's shared names and records: procedure names, the parasites that carry a PI
 * file's own fields through GIMP, and the export settings. */
#ifndef MIRELBOK_GIMP_PI_GIMP_H
#define MIRELBOK_GIMP_PI_GIMP_H

#include <libgimp/gimp.h>

#define PI_LOAD_PROC "file-pi-load"
#define PI_LOAD_THUMB_PROC "file-pi-load-thumb"
#define PI_SAVE_PROC "file-pi-save"
#define PI_SAVE2_PROC "file-pi-save2"
#define PI_PLUG_IN_BINARY "file-pi"

/* The fields of a PI file that GIMP has no place for travel as text parasites, so that an XCF
 * keeps them, an export writes them back and a script can read or set them:
 *   position     "X Y"    the position the file asks to be drawn at (signed 16-bit values)
 *   aspect       "A B"    the aspect pair as stored; "2 1" is the doubled rows' pair
 *   tag          8 hex digits, the four bytes readers pass over
 *   transparent  "N"      the colour index the file names as transparent */
#define PI_PARASITE_POSITION "mirelbok-pi-position"
#define PI_PARASITE_ASPECT "mirelbok-pi-aspect"
#define PI_PARASITE_TAG "mirelbok-pi-tag"
#define PI_PARASITE_TRANSPARENT "mirelbok-pi-transparent"
#define PI_PARASITE_COMMENT "gimp-comment"

/* What an export writes beyond the pixels. The per-picture fields come from the image's
 * parasites (or the dialog, or file-pi-save2's arguments); effort and renumber are the last
 * values used, kept by GIMP between runs. */
typedef struct {
    gchar* comment;       /* UTF-8, or NULL for none */
    gboolean has_position;
    gint x, y;
    gboolean halve;       /* store every other row with the pair 2, 1 (only when rows pair) */
    gint aspect[2];       /* the pair to store when not halving; "2 1" is never stored then */
    gboolean has_tag;
    guint8 tag[4];
    gint transparent;     /* the index the image's parasite names, or -1 */
} PiPictureFields;

typedef struct {
    gint effort;          /* 0 fastest, 1 balanced, 2 smallest */
    gint renumber;        /* number the colours afresh for the smallest file */
} PiExportValues;

#define PI_EXPORT_VALUES_DEFAULT {1, 0}

/* Loading (pi_load.c): a new INDEXED image of the file, or -1 with *error set. */
gint32 pi_load_image(const gchar* filename, gboolean report_cut_off, GError** error);

/* Parasites (pi_fields.c). */
void pi_fields_from_image(gint32 image, PiPictureFields* fields);
void pi_fields_to_image(gint32 image, const PiPictureFields* fields);
void pi_fields_clear(PiPictureFields* fields);
void pi_set_text_parasite(gint32 image, const gchar* name, const gchar* text);

/* Exporting (pi_export.c). */
gboolean pi_rows_pair(gint32 drawable);
gboolean pi_export_image(const gchar* filename, gint32 image, gint32 drawable,
                         const PiPictureFields* fields, const PiExportValues* values,
                         GError** error);

/* The "Export as PI" dialog (pi_export_dialog.c): TRUE when the user chose Export. */
gboolean pi_export_dialog(gint32 image, gint32 drawable, PiPictureFields* fields,
                          PiExportValues* values);

#endif
