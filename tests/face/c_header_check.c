/* The face header compiled as plain C (built as C99 and as C11 with every warning an error):
 * a small round trip through encode, probe and decode that checks the records' layout. */
#include <mirelbok/pi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One 5 by 3 picture goes through the library in a single pass, and each expectation is handed to
   a helper that prints and counts a mismatch without stopping, so later steps still run after a
   failure. The picture is encoded twice, into memory the library allocates and through a write
   callback. The first result then feeds the probe and the decode. */
static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "c_header_check: %s\n", what);
        ++failures;
    }
}

struct sink {
    uint8_t bytes[4096];
    size_t size;
};

static int collect(void* user, const uint8_t* bytes, size_t size) {
    struct sink* s = (struct sink*)user;
    /* Tested before the copy, so a chunk that does not fit leaves the sink as it was: with 4000
       bytes held, 100 more would make 4100, over 4096, and 1 is returned. */
    if (s->size + size > sizeof s->bytes) return 1;
    memcpy(s->bytes + s->size, bytes, size);
    s->size += size;
    return 0;
}

int main(void) {
    /* Enum constants are constant expressions in C, so the arrays below have fixed sizes; const
       ints would make them variable-length. */
    enum { width = 5, height = 3 };
    uint8_t indices[width * height];
    uint8_t palette[48];
    mirelbok_pi_picture picture;
    mirelbok_pi_encode_options options;
    mirelbok_pi_info info;
    mirelbok_pi_image image;
    mirelbok_pi_report report;
    mirelbok_pi_decode_options decode_options = {0, 1};
    uint8_t* file = NULL;
    size_t file_size = 0;
    struct sink written;
    char message[128];
    uint8_t rgba[4 * width * height];
    int i;

    check(mirelbok_version() == MIRELBOK_VERSION_NUMBER, "the library's version is not the header's");
    check(strcmp(mirelbok_version_string(), MIRELBOK_VERSION_STRING) == 0, "the version strings differ");
    check(mirelbok_status_string(MIRELBOK_TRUNCATED) != NULL, "no status text");

    for (i = 0; i < width * height; ++i) indices[i] = (uint8_t)(i % 16);
    /* The largest value is 47 * 5 = 235, so no byte wraps and all 48 differ: a swapped channel or
       shifted entry shows. */
    for (i = 0; i < 48; ++i) palette[i] = (uint8_t)(i * 5);
    picture.width = width;
    picture.height = height;
    picture.planes = 4;
    picture.pixels = indices;
    picture.stride = width;
    picture.palette = palette;
    mirelbok_pi_encode_defaults(&options);
    options.has_position = 1;
    options.x = 12;
    options.y = -3;
    options.transparent = 2;
    options.comment_utf8 = "C";
    check(mirelbok_pi_encode_to_memory(&picture, &options, &file, &file_size, message, sizeof message) ==
              MIRELBOK_OK, "encode to memory failed");
    written.size = 0;
    check(mirelbok_pi_encode(&picture, &options, collect, &written, message, sizeof message) == MIRELBOK_OK,
          "encode through a write function failed");
    /* The order matters: memcmp runs only once the pointer is non-null and both sizes agree. */
    check(file != NULL && written.size == file_size && memcmp(written.bytes, file, file_size) == 0,
          "the two encodes differ");

    check(mirelbok_pi_probe(file, file_size, &info) == MIRELBOK_OK, "probe failed");
    check(info.width == width && info.height == height && info.planes == 4 && info.colours == 16,
          "the probed size is wrong");
    check(info.x == 12 && info.y == -3 && info.transparent == 2, "the probed position is wrong");
    check(info.header_size > 0 && info.header_size < file_size, "the probed header size is wrong");
    check(memcmp(info.palette, palette, 48) == 0, "the probed palette is wrong");

    image.format = MIRELBOK_FORMAT_RGBA8;
    image.pixels = rgba;
    image.stride = 4 * width;
    image.size = sizeof rgba;
    check(mirelbok_pi_decode(file, file_size, &decode_options, &image, &report) == MIRELBOK_OK, "decode failed");
    check(report.complete == 1 && report.rows == height, "the report is wrong");
    for (i = 0; i < width * height; ++i) {
        const uint8_t* p = rgba + 4 * i;
        const uint8_t* c = palette + 3 * indices[i];
        /* Only pixel 2 has index 2: it must keep its colour 30, 35, 40 with alpha 0, while the
           others have alpha 255. */
        check(p[0] == c[0] && p[1] == c[1] && p[2] == c[2] && p[3] == (indices[i] == 2 ? 0 : 255),
              "a decoded pixel is wrong");
    }
    mirelbok_free(file);
    /* The count itself is not returned, since a multiple of 256 could reach the shell as 0. */
    return failures == 0 ? 0 : 1;
}
