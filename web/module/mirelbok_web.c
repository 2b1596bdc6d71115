/* The WebAssembly module's C side: the face's calls with their records laid out as flat arrays
 * of 32-bit numbers, so that the JavaScript side reads results without knowing C struct layout. */
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mirelbok/pi.h"

#define EXPORT __attribute__((used, visibility("default")))

/* The probe's fields in the order mirelbok.mjs reads them. */
enum {
    FIELD_WIDTH,
    FIELD_HEIGHT,
    FIELD_STORED_HEIGHT,
    FIELD_PLANES,
    FIELD_COLOURS,
    FIELD_DOUBLED,
    FIELD_ASPECT_0,
    FIELD_ASPECT_1,
    FIELD_MODE,
    FIELD_TAG_0,
    FIELD_TAG_1,
    FIELD_TAG_2,
    FIELD_TAG_3,
    FIELD_DEFAULT_PALETTE,
    FIELD_X,
    FIELD_Y,
    FIELD_TRANSPARENT,
    FIELD_COMMENT_OFFSET,
    FIELD_COMMENT_SIZE,
    FIELD_COMMENT_UTF8_SIZE,
    FIELD_HEADER_SIZE,
    FIELD_COUNT
};

EXPORT int32_t mirelbok_web_field_count(void) { return FIELD_COUNT; }

static void put_fields(const uint8_t* bytes, const mirelbok_pi_info* info, int32_t* fields) {
    fields[FIELD_WIDTH] = (int32_t)info->width;
    fields[FIELD_HEIGHT] = (int32_t)info->height;
    fields[FIELD_STORED_HEIGHT] = (int32_t)info->stored_height;
    fields[FIELD_PLANES] = (int32_t)info->planes;
    fields[FIELD_COLOURS] = (int32_t)info->colours;
    fields[FIELD_DOUBLED] = info->doubled;
    fields[FIELD_ASPECT_0] = info->aspect[0];
    fields[FIELD_ASPECT_1] = info->aspect[1];
    fields[FIELD_MODE] = info->mode;
    for (int i = 0; i < 4; ++i) fields[FIELD_TAG_0 + i] = info->tag[i];
    fields[FIELD_DEFAULT_PALETTE] = info->default_palette;
    fields[FIELD_X] = info->x;
    fields[FIELD_Y] = info->y;
    fields[FIELD_TRANSPARENT] = info->transparent;
    /* The comment lies inside the probed bytes: the caller slices it from its own copy. */
    fields[FIELD_COMMENT_OFFSET] = info->comment ? (int32_t)(info->comment - bytes) : 0;
    fields[FIELD_COMMENT_SIZE] = (int32_t)info->comment_size;
    fields[FIELD_COMMENT_UTF8_SIZE] = (int32_t)info->comment_utf8_size;
    fields[FIELD_HEADER_SIZE] = (int32_t)info->header_size;
}

/* Probes `bytes`: the fields into `fields` (FIELD_COUNT numbers), the colours into `palette`
 * (768 bytes), and the comment as zero-ended UTF-8 into `comment` when it is not null
 * (`capacity` bytes; the caller learns the size needed from a first call without it). */
EXPORT int32_t mirelbok_web_probe(const uint8_t* bytes, size_t size, int32_t* fields,
                                  uint8_t* palette, char* comment, size_t capacity) {
    mirelbok_pi_info info;
    int32_t status = mirelbok_pi_probe(bytes, size, &info);
    if (status != MIRELBOK_OK) return status;
    put_fields(bytes, &info, fields);
    memcpy(palette, info.palette, sizeof info.palette);
    if (comment) mirelbok_pi_comment_utf8(&info, comment, capacity);
    return MIRELBOK_OK;
}

/* Decodes into `pixels` (`size` bytes, rows `stride` apart); the colours go to `palette` and
 * the report to `report`: status, complete, rows, stored rows. */
EXPORT int32_t mirelbok_web_decode(const uint8_t* bytes, size_t size, int32_t format,
                                   int32_t transparent_alpha, double max_pixels, uint8_t* pixels,
                                   size_t stride, size_t pixels_size, uint8_t* palette,
                                   int32_t* report) {
    mirelbok_pi_decode_options options = {0, 0};
    /* JavaScript numbers reach here as doubles: a limit above what 64 bits hold, or one
     * not positive, is no limit of the caller's. */
    if (max_pixels >= 1 && max_pixels < 18446744073709551616.0)
        options.max_pixels = (uint64_t)max_pixels;
    options.transparent_alpha = transparent_alpha;
    mirelbok_pi_image image;
    memset(&image, 0, sizeof image);
    image.format = format;
    image.pixels = pixels;
    image.stride = stride;
    image.size = pixels_size;
    mirelbok_pi_report out = {0, 0, 0, 0};
    int32_t status = mirelbok_pi_decode(bytes, size, &options, &image, &out);
    memcpy(palette, image.palette, sizeof image.palette);
    report[0] = out.status;
    report[1] = out.complete;
    report[2] = (int32_t)out.rows;
    report[3] = (int32_t)out.stored_rows;
    return status;
}

/* The encode options in the order mirelbok.mjs writes them. */
enum {
    OPTION_HAS_POSITION,
    OPTION_X,
    OPTION_Y,
    OPTION_TRANSPARENT,
    OPTION_ASPECT_0,
    OPTION_ASPECT_1,
    OPTION_HALVE,
    OPTION_DEFAULT_PALETTE,
    OPTION_RENUMBER,
    OPTION_EFFORT,
    OPTION_HAS_TAG,
    OPTION_TAG_0,
    OPTION_TAG_1,
    OPTION_TAG_2,
    OPTION_TAG_3,
    OPTION_COUNT
};

EXPORT int32_t mirelbok_web_option_count(void) { return OPTION_COUNT; }

/* Encodes a picture into a block from malloc: its address and size go to `file` (two numbers),
 * and a refusal's sentence to `message`. A comment comes either as Shift-JIS bytes
 * (`comment`, `comment_size`) or as zero-ended UTF-8 (`comment_utf8`). */
EXPORT int32_t mirelbok_web_encode(uint32_t width, uint32_t height, uint32_t planes,
                                   const uint8_t* pixels, size_t stride, const uint8_t* palette,
                                   const int32_t* values, const uint8_t* comment,
                                   size_t comment_size, const char* comment_utf8, uint32_t* file,
                                   char* message, size_t message_capacity) {
    mirelbok_pi_picture picture = {width, height, planes, pixels, stride, palette};
    mirelbok_pi_encode_options options;
    mirelbok_pi_encode_defaults(&options);
    options.has_position = values[OPTION_HAS_POSITION];
    options.x = (int16_t)values[OPTION_X];
    options.y = (int16_t)values[OPTION_Y];
    options.transparent = values[OPTION_TRANSPARENT];
    options.aspect[0] = (uint8_t)values[OPTION_ASPECT_0];
    options.aspect[1] = (uint8_t)values[OPTION_ASPECT_1];
    options.halve = values[OPTION_HALVE];
    options.default_palette = values[OPTION_DEFAULT_PALETTE];
    options.renumber = values[OPTION_RENUMBER];
    options.effort = values[OPTION_EFFORT];
    options.has_tag = values[OPTION_HAS_TAG];
    for (int i = 0; i < 4; ++i) options.tag[i] = (uint8_t)values[OPTION_TAG_0 + i];
    options.comment = comment;
    options.comment_size = comment_size;
    options.comment_utf8 = comment_utf8;
    uint8_t* bytes = NULL;
    size_t size = 0;
    int32_t status = mirelbok_pi_encode_to_memory(&picture, &options, &bytes, &size, message,
                                                  message_capacity);
    file[0] = (uint32_t)(uintptr_t)bytes;
    file[1] = (uint32_t)size;
    return status;
}

EXPORT const char* mirelbok_web_status_string(int32_t status) {
    return mirelbok_status_string(status);
}

EXPORT void mirelbok_web_free(void* block) { mirelbok_free(block); }

/* Bytes of the heap in use now: the tests' measure that a call leaves nothing behind. */
EXPORT double mirelbok_web_heap_in_use(void) { return (double)mallinfo().uordblks; }

/* The C library's block copies go byte by byte and word by word; WebAssembly's own memory.copy
 * and memory.fill (this file is built with bulk memory) run at the machine's speed. The
 * decoder's row copies and colour-list moves spend a third of a decode in them. */
void* memcpy(void* restrict to, const void* restrict from, size_t size) {
    __builtin_memcpy(to, from, size);
    return to;
}

void* memmove(void* to, const void* from, size_t size) {
    __builtin_memmove(to, from, size);
    return to;
}

void* memset(void* to, int value, size_t size) {
    __builtin_memset(to, value, size);
    return to;
}
