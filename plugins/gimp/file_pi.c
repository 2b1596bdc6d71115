/* The GIMP 2.10 file plug-in for PI pictures: the procedures GIMP's file dialogs and scripts
 * call (open, the open dialog's preview, export) and how each run picks its settings. */
#include <string.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "pi_gimp.h"

static void query(void);
static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals);

/* The first two slots are the optional init and quit hooks, which this plug-in does without. GIMP
   calls query to learn the procedures and run each time one of them is called. */
const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

/* Expands to the program's entry point, which hands PLUG_IN_INFO to libgimp, so PLUG_IN_INFO must
   be defined above it. */
MAIN()

static void query(void) {
    /* The order here is a contract with run_load, which finds the filename by position as
       param[1]. Moving an entry means changing the index there too. */
    static const GimpParamDef load_args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_STRING, "filename", "The name of the file to load"},
        {GIMP_PDB_STRING, "raw-filename", "The name entered"}};
    static const GimpParamDef load_return_vals[] = {{GIMP_PDB_IMAGE, "image", "Output image"}};
    /* There is no run mode in this list, so run_thumbnail reads the filename from param[0], not
       param[1] as run_load does. */
    static const GimpParamDef thumb_args[] = {
        {GIMP_PDB_STRING, "filename", "The name of the file to load"},
        {GIMP_PDB_INT32, "thumb-size", "Preferred thumbnail size"}};
    /* These five follow the status in the same order as run_thumbnail fills values[1] to
       values[5]. Together with the status they need all six slots of the array in run. */
    static const GimpParamDef thumb_return_vals[] = {
        {GIMP_PDB_IMAGE, "image", "Thumbnail image"},
        {GIMP_PDB_INT32, "image-width", "Width of the full-sized image"},
        {GIMP_PDB_INT32, "image-height", "Height of the full-sized image"},
        {GIMP_PDB_INT32, "image-type", "Type of the image"},
        {GIMP_PDB_INT32, "num-layers", "Number of layers"}};
    static const GimpParamDef save_args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Image to export"},
        {GIMP_PDB_DRAWABLE, "drawable", "Drawable to export"},
        {GIMP_PDB_STRING, "filename", "The name of the file to export the image in"},
        {GIMP_PDB_STRING, "raw-filename", "The name entered"}};
    /* The first five entries must match save_args, because run_save reads them by the same indices
       for both procedures. The seven after them are param[5] to param[11]. */
    static const GimpParamDef save2_args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Image to export"},
        {GIMP_PDB_DRAWABLE, "drawable", "Drawable to export"},
        {GIMP_PDB_STRING, "filename", "The name of the file to export the image in"},
        {GIMP_PDB_STRING, "raw-filename", "The name entered"},
        {GIMP_PDB_STRING, "comment", "The comment (UTF-8); empty for none"},
        {GIMP_PDB_INT32, "store-position", "Store the position x, y (TRUE or FALSE)"},
        {GIMP_PDB_INT32, "x", "The position's x, -32768 to 32767"},
        {GIMP_PDB_INT32, "y", "The position's y, -32768 to 32767"},
        {GIMP_PDB_INT32, "halve", "Store every other row with the aspect pair 2:1 (the rows must come in equal pairs)"},
        {GIMP_PDB_INT32, "effort", "0 fastest, 1 balanced, 2 smallest file"},
        {GIMP_PDB_INT32, "renumber", "Number the colours afresh for the smallest file (TRUE or FALSE)"}};

    gimp_install_procedure(PI_LOAD_PROC, "Loads PI pictures",
                           "Opens PI pictures, the 16- and 256-colour format of PC-98 computers, "
                           "as indexed images with their colours in the file's order.",
                           "Mirelbok developers", "Mirelbok developers", "2027", "PI picture",
                           NULL, GIMP_PLUGIN, G_N_ELEMENTS(load_args),
                           G_N_ELEMENTS(load_return_vals), load_args, load_return_vals);
    gimp_register_file_handler_mime(PI_LOAD_PROC, "image/x-pi");
    /* Besides the extension, a file is recognised by its content: the string "Pi" at offset 0. The
       empty argument means no filename prefix is claimed. */
    gimp_register_magic_load_handler(PI_LOAD_PROC, "pi", "", "0,string,Pi");

    gimp_install_procedure(PI_LOAD_THUMB_PROC, "Loads a preview of a PI picture",
                           "Opens a PI picture for the open dialog's preview.",
                           "Mirelbok developers", "Mirelbok developers", "2027", NULL, NULL,
                           GIMP_PLUGIN, G_N_ELEMENTS(thumb_args),
                           G_N_ELEMENTS(thumb_return_vals), thumb_args, thumb_return_vals);
    /* Ties the preview to the load procedure by name, so it serves the same files without a
       handler registration of its own. */
    gimp_register_thumbnail_loader(PI_LOAD_PROC, PI_LOAD_THUMB_PROC);

    gimp_install_procedure(PI_SAVE_PROC, "Exports PI pictures",
                           "Exports an indexed image as a PI picture: 16 colours or fewer in 4 "
                           "planes, else 8. Comment, position, aspect and tag come from the "
                           "image's parasites; effort and renumbering are the last values used.",
                           "Mirelbok developers", "Mirelbok developers", "2027", "PI picture",
                           "INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS(save_args), 0, save_args, NULL);
    gimp_register_file_handler_mime(PI_SAVE_PROC, "image/x-pi");
    gimp_register_save_handler(PI_SAVE_PROC, "pi", "");

    /* This one has no menu label and is not registered as a save handler, so file dialogs do not
       offer it and scripts call it by name. */
    gimp_install_procedure(PI_SAVE2_PROC, "Exports PI pictures with every setting given",
                           "Exports an indexed image as a PI picture with the comment, position, "
                           "halving, effort and renumbering given as arguments; effort and "
                           "renumbering become the last values used.",
                           "Mirelbok developers", "Mirelbok developers", "2027", NULL,
                           "INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS(save2_args), 0, save2_args,
                           NULL);
}

/* A failed run's return: the status and, for GIMP's message, the sentence. */
static void fail(GimpParam* values, gint* nreturn_vals, GimpPDBStatusType status, GError* error) {
    /* Expects *nreturn_vals to be 1 already, as run sets it: without an error the status goes back
       alone, and with one the sentence follows as a second value. */
    values[0].data.d_status = status;
    if (error) {
        *nreturn_vals = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = error->message; /* kept alive until the plug-in exits */
    }
}

static void run_load(gint nparams, const GimpParam* param, GimpParam* values, gint* nreturn_vals) {
    GError* error = NULL;
    /* Only param[1] is read below, so two arguments are enough and the raw filename is not needed.
       On this path the return count stays at 1, the status alone. */
    if (nparams < 2) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    const gint32 image = pi_load_image(param[1].data.d_string, TRUE, &error);
    /* A negative ID is the failure signal; the error then carries the sentence that fail passes
       on. */
    if (image < 0) {
        fail(values, nreturn_vals, GIMP_PDB_EXECUTION_ERROR, error);
        return;
    }
    *nreturn_vals = 2;
    /* The status slot is not touched on success, because run has already set it to
       GIMP_PDB_SUCCESS. */
    values[1].type = GIMP_PDB_IMAGE;
    values[1].data.d_image = image;
}

static void run_thumbnail(gint nparams, const GimpParam* param, GimpParam* values,
                          gint* nreturn_vals) {
    GError* error = NULL;
    if (nparams < 1) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    /* GIMP scales the preview itself; a PI picture is small enough to open whole. */
    const gint32 image = pi_load_image(param[0].data.d_string, FALSE, &error);
    if (image < 0) {
        fail(values, nreturn_vals, GIMP_PDB_EXECUTION_ERROR, error);
        return;
    }
    /* The image type to report depends on whether the layer has alpha. The count is tested first
       so that layers[0] is not read from an empty list, and g_free releases only the array of IDs,
       not the layers. */
    gint layer_count = 0;
    gint* layers = gimp_image_get_layers(image, &layer_count);
    const gboolean alpha = layer_count > 0 && gimp_drawable_has_alpha(layers[0]);
    g_free(layers);
    *nreturn_vals = 6;
    values[1].type = GIMP_PDB_IMAGE;
    values[1].data.d_image = image;
    values[2].type = GIMP_PDB_INT32;
    /* The image was opened whole, so its own size is the full size the caller wants: a 640 x 400
       picture reports 640 and 400 whatever thumb-size asked for. */
    values[2].data.d_int32 = gimp_image_width(image);
    values[3].type = GIMP_PDB_INT32;
    values[3].data.d_int32 = gimp_image_height(image);
    values[4].type = GIMP_PDB_INT32;
    values[4].data.d_int32 = alpha ? GIMP_INDEXEDA_IMAGE : GIMP_INDEXED_IMAGE;
    values[5].type = GIMP_PDB_INT32;
    values[5].data.d_int32 = 1;
}

static void run_save(const gchar* name, gint nparams, const GimpParam* param, GimpParam* values,
                     gint* nreturn_vals) {
    GError* error = NULL;
    const gboolean save2 = strcmp(name, PI_SAVE2_PROC) == 0;
    /* The limits come from the highest index read below: param[11] for the procedure with every
       setting, param[3] for the plain one, which still has to bring its full five. A call to the
       former with 11 arguments is refused here, before param[11] could be read past the end. */
    if (nparams < (save2 ? 12 : 5)) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    const GimpRunMode run_mode = (GimpRunMode)param[0].data.d_int32;
    /* Local copies, because gimp_export_image may replace both IDs with those of a temporary
       duplicate. */
    gint32 image = param[1].data.d_int32;
    gint32 drawable = param[2].data.d_int32;
    const gchar* filename = param[3].data.d_string;

    /* PI holds indices into at most 256 colours; turning other pictures into that is a choice
     * of palette and dithering the user makes better in GIMP's own dialog than we would. */
    if (gimp_image_base_type(image) != GIMP_INDEXED) {
        /* Nothing has been allocated for the export yet, so this path can return without the
           cleanup that later exits need. */
        error = g_error_new(G_FILE_ERROR, G_FILE_ERROR_FAILED,
                            "PI files hold indexed pictures of at most 256 colours: choose "
                            "Image > Mode > Indexed... first, then export again.");
        fail(values, nreturn_vals, GIMP_PDB_EXECUTION_ERROR, error);
        return;
    }

    /* The defaults must be in place first: gimp_get_data leaves the struct alone when nothing was
       stored in this session. Both export procedures share the one key, and since the struct is
       stored as raw bytes for a later process, it must not hold pointers. */
    PiExportValues last = PI_EXPORT_VALUES_DEFAULT;
    gimp_get_data(PI_SAVE_PROC, &last);
    PiPictureFields fields;
    /* Read from the caller's image before gimp_export_image can swap the ID. From here on, every
       way out has to call pi_fields_clear. */
    pi_fields_from_image(image, &fields);

    /* This value stays for non-interactive runs, which skip gimp_export_image. The deletion near
       the end tests for GIMP_EXPORT_EXPORT, so the caller's own image is then left alone. */
    GimpExportReturn exported = GIMP_EXPORT_CANCEL;
    const gint32 original_image = image;
    if (run_mode == GIMP_RUN_INTERACTIVE || run_mode == GIMP_RUN_WITH_LAST_VALS) {
        /* Has to come before gimp_export_image, which may open a dialog of its own. */
        gimp_ui_init(PI_PLUG_IN_BINARY, FALSE);
        /* Layers are not among the capabilities given, so an image with several is merged into a
           duplicate, and image and drawable then name that duplicate. */
        exported = gimp_export_image(&image, &drawable, "PI",
                                     GIMP_EXPORT_CAN_HANDLE_INDEXED | GIMP_EXPORT_CAN_HANDLE_ALPHA);
        if (exported == GIMP_EXPORT_CANCEL) {
            pi_fields_clear(&fields);
            values[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
    }

    /* Here the arguments replace what the image's parasites gave. The row-pair test in the other
       branch concerns only halving inherited from the image, not halving asked for by argument. */
    if (save2) {
        g_free(fields.comment);
        /* An empty string counts as no comment and becomes NULL. Otherwise the text is duplicated,
           because pi_fields_clear frees it while the argument belongs to the caller. */
        fields.comment = param[5].data.d_string && param[5].data.d_string[0]
                             ? g_strdup(param[5].data.d_string)
                             : NULL;
        fields.has_position = param[6].data.d_int32 != 0;
        fields.x = param[7].data.d_int32;
        fields.y = param[8].data.d_int32;
        fields.halve = param[9].data.d_int32 != 0;
        last.effort = param[10].data.d_int32;
        last.renumber = param[11].data.d_int32 != 0;
    } else if (fields.halve && !pi_rows_pair(drawable)) {
        /* Opened doubled, then edited so that the rows no longer pair: written at full
         * height, without the pair that would make readers double it again. */
        fields.halve = FALSE;
    }

    /* Runs without a dialog keep this TRUE and go straight to the export. */
    gboolean go = TRUE;
    if (run_mode == GIMP_RUN_INTERACTIVE) {
        go = pi_export_dialog(image, drawable, &fields, &last);
        /* The settings go back to the caller's image, not to image, which may be the duplicate
           deleted below and would take them with it. */
        if (go) pi_fields_to_image(original_image, &fields);
    }

    /* Stands when the user declines the dialog: no file is written and no error is reported. */
    GimpPDBStatusType status = GIMP_PDB_CANCEL;
    if (go) {
        if (pi_export_image(filename, image, drawable, &fields, &last, &error)) {
            status = GIMP_PDB_SUCCESS;
            /* Stored only after a successful export, so a failed or cancelled run leaves the last
               values as they were. */
            gimp_set_data(PI_SAVE_PROC, &last, sizeof last);
        } else {
            status = GIMP_PDB_EXECUTION_ERROR;
        }
    }
    /* Only GIMP_EXPORT_EXPORT means that a duplicate was made. With any other result image is
       still the caller's and must survive. The export has to be over by now, since it reads from
       the duplicate. */
    if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
    pi_fields_clear(&fields);
    if (status == GIMP_PDB_EXECUTION_ERROR) {
        fail(values, nreturn_vals, status, error);
    } else {
        values[0].data.d_status = status;
    }
}

static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
    /* Static because libgimp reads the array after run has returned. */
    static GimpParam values[6];
    /* Drawable pixels are reached through GEGL buffers in GIMP 2.10, so GEGL is started before any
       of the handlers runs. */
    gegl_init(NULL, NULL);
    *nreturn_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    /* Success is the starting assumption: the load and thumbnail handlers write the status only
       when they fail, while run_save sets it on every path. */
    values[0].data.d_status = GIMP_PDB_SUCCESS;

    if (strcmp(name, PI_LOAD_PROC) == 0) {
        run_load(nparams, param, values, nreturn_vals);
    } else if (strcmp(name, PI_LOAD_THUMB_PROC) == 0) {
        run_thumbnail(nparams, param, values, nreturn_vals);
    } else if (strcmp(name, PI_SAVE_PROC) == 0 || strcmp(name, PI_SAVE2_PROC) == 0) {
        run_save(name, nparams, param, values, nreturn_vals);
    } else {
        /* A name that query did not install is answered as a calling error, with the status as the
           only value. */
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    }
}
