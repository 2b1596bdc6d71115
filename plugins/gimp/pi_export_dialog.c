/* The "Export as PI" dialog: the comment, the position, halving, effort and renumbering. */
#include <string.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "pi_gimp.h"

/* The check button and its two spin buttons, grouped so that the single user-data pointer of the
   "toggled" signal reaches both numbers. */
typedef struct {
    GtkWidget* position;
    GtkWidget* x;
    GtkWidget* y;
} PositionWidgets;

/* Greys out X and Y while the box is off. Their numbers stay in the spin buttons, so switching the
   box on again brings them back. */
static void position_toggled(GtkToggleButton* button, PositionWidgets* widgets) {
    const gboolean on = gtk_toggle_button_get_active(button);
    gtk_widget_set_sensitive(widgets->x, on);
    gtk_widget_set_sensitive(widgets->y, on);
}

/* The range is that of a signed 16-bit value: pi_export_image casts x and y to int16_t, and
   pi_fields_from_image accepts the same limits. */
static GtkWidget* coordinate(gint value) {
    GtkObject* adjustment = gtk_adjustment_new(value, -32768, 32767, 1, 10, 0);
    GtkWidget* spin = gtk_spin_button_new(GTK_ADJUSTMENT(adjustment), 1, 0);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    /* Return in a number exports, as in GIMP's own export dialogs. */
    gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    return spin;
}

/* Runs the dialog modally and writes to `fields` and `values` only when the user confirms, so
   after FALSE both are as the caller left them. The aspect pair, tag and transparent index have no
   widget and pass through untouched. fields->comment must be NULL or g_free-able, because a
   confirmed run frees and replaces it. */
gboolean pi_export_dialog(gint32 image, gint32 drawable, PiPictureFields* fields,
                          PiExportValues* values) {
    (void)image;
    GtkWidget* dialog = gimp_export_dialog_new("PI", PI_PLUG_IN_BINARY, PI_SAVE_PROC);
    GtkWidget* box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), box, TRUE, TRUE, 0);

    /* The comment, as GIF's export shows it. */
    GtkWidget* frame = gimp_frame_new("Comment");
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
    gtk_widget_set_size_request(scrolled, 320, 80);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(frame), scrolled);
    GtkTextBuffer* text = gtk_text_buffer_new(NULL);
    if (fields->comment) gtk_text_buffer_set_text(text, fields->comment, -1);
    GtkWidget* view = gtk_text_view_new_with_buffer(text);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    /* Where the picture asks to be drawn. */
    PositionWidgets position;
    GtkWidget* table = gtk_table_new(3, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    position.position = gtk_check_button_new_with_mnemonic("Store _position");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(position.position), fields->has_position);
    gtk_table_attach_defaults(GTK_TABLE(table), position.position, 0, 2, 0, 1);
    position.x = coordinate(fields->x);
    position.y = coordinate(fields->y);
    gimp_table_attach_aligned(GTK_TABLE(table), 0, 1, "_X:", 0.0, 0.5, position.x, 1, TRUE);
    gimp_table_attach_aligned(GTK_TABLE(table), 0, 2, "_Y:", 0.0, 0.5, position.y, 1, TRUE);
    /* The handler gets the address of a local, which holds because the dialog is destroyed before
       this function returns. */
    g_signal_connect(position.position, "toggled", G_CALLBACK(position_toggled), &position);
    /* The box got its state before the handler was connected, so the first greying out needs a
       direct call. */
    position_toggled(GTK_TOGGLE_BUTTON(position.position), &position);

    /* Halving is offered only where it loses nothing: every row equal to the one below it. */
    GtkWidget* halve = NULL;
    /* This reads the whole layer. An odd height such as 5 gives FALSE, and so does running out of
       memory for the pixels; `halve` then stays NULL. */
    if (pi_rows_pair(drawable)) {
        halve = gtk_check_button_new_with_mnemonic("Store every other _row (aspect 2:1)");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(halve), fields->halve);
        gtk_box_pack_start(GTK_BOX(box), halve, FALSE, FALSE, 0);
    }

    GtkWidget* effort_table = gtk_table_new(1, 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(effort_table), 6);
    gtk_box_pack_start(GTK_BOX(box), effort_table, FALSE, FALSE, 0);
    GtkWidget* effort = gimp_int_combo_box_new("Fastest", 0, "Balanced", 1,
                                               "Smallest file (slower)", 2, NULL);
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(effort), values->effort);
    gimp_table_attach_aligned(GTK_TABLE(effort_table), 0, 0, "_Effort:", 0.0, 0.5, effort, 1,
                              FALSE);

    GtkWidget* renumber =
        gtk_check_button_new_with_mnemonic("Re_number colours for the smallest file");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(renumber), values->renumber);
    gtk_box_pack_start(GTK_BOX(box), renumber, FALSE, FALSE, 0);

    /* Needed for Return in a coordinate to export, since those entries activate the default
       response. */
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_show_all(dialog);
    /* Closing the window gives another response and counts as cancelling. */
    const gboolean run = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (run) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(text, &start, &end);
        gchar* comment = gtk_text_buffer_get_text(text, &start, &end, FALSE);
        g_free(fields->comment);
        /* An empty text becomes NULL, which makes pi_set_text_parasite detach the comment rather
           than store an empty one. */
        fields->comment = comment[0] ? comment : NULL;
        if (!fields->comment) g_free(comment);
        fields->has_position =
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(position.position));
        fields->x = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(position.x));
        fields->y = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(position.y));
        /* Without the check button this is FALSE, even if the image's parasite said "2 1". That
           pair is then not stored, as pi_fields_from_image turns it into `halve` and leaves
           `aspect` at 0, 0. */
        fields->halve = halve && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(halve));
        gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(effort), &values->effort);
        values->renumber = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(renumber));
    }
    /* Destroyed only after the widgets have been read. The text buffer has a reference of its own
       from gtk_text_buffer_new, released separately. */
    gtk_widget_destroy(dialog);
    g_object_unref(text);
    return run;
}
