/* Prints where the C compiler puts every field of the records of include/mirelbok/pi.h, one
 * "record field offset size" line each and a "record - sizeof size" line, for the Python binding's test. */
#include <stddef.h>
#include <stdio.h>

#include "mirelbok/pi.h"

/* Two macros turn a record's name and a field's name into one printed line, and main goes through
   the records in turn, giving the fields first and the whole size after them. The numbers come
   from offsetof and sizeof, so they are those of the compiler and target that build this program,
   padding between fields included. The operand of sizeof is not evaluated, so the null pointer in
   it is never followed, and an array field counts with its whole size. */
#define FIELD(record, field) \
    printf("%s %s %zu %zu\n", #record, #field, offsetof(record, field), sizeof(((record*)0)->field))
/* The dash stands where a field line has its field name, and the size is printed twice so that
   this line also has four columns. It includes padding after the last field, which the field lines
   alone would not show. */
#define SIZE(record) printf("%s - %zu %zu\n", #record, sizeof(record), sizeof(record))

/* The list is kept by hand: a field added to a record is not printed until it is named here, while
   one renamed or removed stops the compile. */
int main(void) {
    FIELD(mirelbok_pi_info, width);
    FIELD(mirelbok_pi_info, height);
    FIELD(mirelbok_pi_info, stored_height);
    FIELD(mirelbok_pi_info, planes);
    FIELD(mirelbok_pi_info, colours);
    FIELD(mirelbok_pi_info, doubled);
    FIELD(mirelbok_pi_info, aspect);
    FIELD(mirelbok_pi_info, mode);
    FIELD(mirelbok_pi_info, tag);
    FIELD(mirelbok_pi_info, default_palette);
    FIELD(mirelbok_pi_info, x);
    FIELD(mirelbok_pi_info, y);
    FIELD(mirelbok_pi_info, transparent);
    FIELD(mirelbok_pi_info, comment);
    FIELD(mirelbok_pi_info, comment_size);
    FIELD(mirelbok_pi_info, comment_utf8_size);
    FIELD(mirelbok_pi_info, header_size);
    FIELD(mirelbok_pi_info, palette);
    SIZE(mirelbok_pi_info);

    FIELD(mirelbok_pi_image, format);
    FIELD(mirelbok_pi_image, pixels);
    FIELD(mirelbok_pi_image, stride);
    FIELD(mirelbok_pi_image, size);
    FIELD(mirelbok_pi_image, palette);
    SIZE(mirelbok_pi_image);

    FIELD(mirelbok_pi_decode_options, max_pixels);
    FIELD(mirelbok_pi_decode_options, transparent_alpha);
    SIZE(mirelbok_pi_decode_options);

    FIELD(mirelbok_pi_report, status);
    FIELD(mirelbok_pi_report, complete);
    FIELD(mirelbok_pi_report, rows);
    FIELD(mirelbok_pi_report, stored_rows);
    SIZE(mirelbok_pi_report);

    FIELD(mirelbok_pi_picture, width);
    FIELD(mirelbok_pi_picture, height);
    FIELD(mirelbok_pi_picture, planes);
    FIELD(mirelbok_pi_picture, pixels);
    FIELD(mirelbok_pi_picture, stride);
    FIELD(mirelbok_pi_picture, palette);
    SIZE(mirelbok_pi_picture);

    FIELD(mirelbok_pi_encode_options, has_position);
    FIELD(mirelbok_pi_encode_options, x);
    FIELD(mirelbok_pi_encode_options, y);
    FIELD(mirelbok_pi_encode_options, transparent);
    FIELD(mirelbok_pi_encode_options, aspect);
    FIELD(mirelbok_pi_encode_options, halve);
    FIELD(mirelbok_pi_encode_options, comment);
    FIELD(mirelbok_pi_encode_options, comment_size);
    FIELD(mirelbok_pi_encode_options, comment_utf8);
    FIELD(mirelbok_pi_encode_options, default_palette);
    FIELD(mirelbok_pi_encode_options, renumber);
    FIELD(mirelbok_pi_encode_options, effort);
    FIELD(mirelbok_pi_encode_options, has_tag);
    FIELD(mirelbok_pi_encode_options, tag);
    SIZE(mirelbok_pi_encode_options);
    return 0;
}
