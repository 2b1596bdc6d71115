/* Mirelbok: reading and writing PI pictures, the 16- and 256-colour format of PC-98 computers.
 *
 * Plain C (C99 and later, and C++): bytes or a read function in, the caller's pixels out.
 *
 *   mirelbok_pi_info info;
 *   if (mirelbok_pi_probe(bytes, size, &info) == MIRELBOK_OK) {
 *       size_t stride = info.width;
 *       uint8_t* pixels = malloc(stride * info.height);
 *       mirelbok_pi_image image = {MIRELBOK_FORMAT_INDEX8, pixels, stride, stride * info.height};
 *       mirelbok_pi_report report;
 *       mirelbok_pi_decode(bytes, size, NULL, &image, &report);
 *       // report.status, report.complete, report.rows; image.palette holds the colours
 *   }
 *
 * Every function may be called from any thread at the same time as any other, and from inside
 * a read or write function of another call. None keeps memory or state after it returns, none
 * throws, and none reads past the `size` it was given or writes past the buffer it was lent.
 * A decode allocates one 128 KB scratch block for the length of the call, after the header has
 * been checked against the limits and the buffer; nothing else.
 */
#ifndef MIRELBOK_PI_H
#define MIRELBOK_PI_H

#include <stddef.h>
#include <stdint.h>

#if defined(MIRELBOK_BUILDING_LIBRARY) && defined(__GNUC__)
#define MIRELBOK_API __attribute__((visibility("default")))
#else
#define MIRELBOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header. The library's own is mirelbok_version(); a program built with
 * one minor version runs with any later one of the same major version. */
#define MIRELBOK_VERSION_MAJOR 0
#define MIRELBOK_VERSION_MINOR 2
#define MIRELBOK_VERSION_PATCH 0
#define MIRELBOK_VERSION_STRING "0.2.0"
#define MIRELBOK_VERSION_NUMBER \
    ((MIRELBOK_VERSION_MAJOR << 16) | (MIRELBOK_VERSION_MINOR << 8) | MIRELBOK_VERSION_PATCH)

/* The running library's version: major << 16 | minor << 8 | patch, and as text. */
MIRELBOK_API uint32_t mirelbok_version(void);
MIRELBOK_API const char* mirelbok_version_string(void);

/* Results. 0 is success; every failure is negative. */
typedef enum mirelbok_status {
    MIRELBOK_OK = 0,
    MIRELBOK_NOT_PI = -31,            /* the data does not begin with "Pi" */
    MIRELBOK_BAD_PLANES = -32,        /* bits per pixel neither 4 nor 8 */
    MIRELBOK_TRUNCATED = -33,         /* the data ends inside the header */
    MIRELBOK_WIDTH_OUT_OF_RANGE = -34,  /* width 0, 1 or above 4096 */
    MIRELBOK_HEIGHT_OUT_OF_RANGE = -35, /* above 32767 rows, or 16383 rows stored doubled */
    MIRELBOK_HEADER_TOO_LONG = -38,   /* the header does not end within MIRELBOK_PI_PROBE_BYTES - 1 bytes */
    MIRELBOK_INVALID_ARGUMENT = -40,  /* a null pointer or an unknown value where one is needed */
    MIRELBOK_BUFFER_TOO_SMALL = -41,  /* the caller's buffer or stride cannot hold the picture */
    MIRELBOK_TOO_MANY_PIXELS = -42,   /* the picture has more pixels than the call allows */
    MIRELBOK_READ_FAILED = -43,       /* a read failed, or the read function returned more than it
                                         was asked for: the data ends before that read */
    MIRELBOK_NO_MEMORY = -44,         /* memory for the scratch block or the output ran out */
    MIRELBOK_ENCODE_REFUSED = -45,    /* the picture or the options cannot be written as asked */
    MIRELBOK_WRITE_FAILED = -46,      /* the write function reported a failure */
    MIRELBOK_CANNOT_OPEN = -47        /* a file to decode cannot be opened (the viewer's decode) */
} mirelbok_status;

/* A sentence that says what the status means, in English; never null. */
MIRELBOK_API const char* mirelbok_status_string(int32_t status);

/* The header always ends within this many bytes, so the first MIRELBOK_PI_PROBE_BYTES bytes
 * of a file (or all of a shorter one) are always enough for mirelbok_pi_probe. Most headers
 * take well under 1000 bytes; a long comment or extension area can take up to 40175. */
#define MIRELBOK_PI_PROBE_BYTES 40176

/* The most pixels a PI picture can have: 4096 wide, 32767 rows shown. */
#define MIRELBOK_PI_MAX_PIXELS ((uint64_t)4096 * 32767)

/* What the header says. Filled by mirelbok_pi_probe and by mirelbok_pi_decoder_open. */
typedef struct mirelbok_pi_info {
    uint32_t width;            /* pixels per row */
    uint32_t height;           /* rows as shown: twice the stored rows when doubled */
    uint32_t stored_height;    /* rows stored in the file */
    uint32_t planes;           /* bits per pixel: 4 or 8 */
    uint32_t colours;          /* 16 or 256 */
    int32_t doubled;           /* 1: the aspect pair is 2, 1 and every stored row is shown twice */
    uint8_t aspect[2];         /* the aspect pair as stored */
    uint8_t mode;              /* the mode byte as stored; bit 7: no palette stored */
    uint8_t tag[4];            /* the four bytes readers pass over (a writer's tag) */
    int32_t default_palette;   /* 1: the file stores no palette, the default one applies */
    int16_t x, y;              /* the position the file stores; 0, 0 without one */
    int32_t transparent;       /* the transparent value the file stores, or -1; pixels equal
                                  to its low 8 bits are the transparent ones */
    const uint8_t* comment;    /* the comment as stored (Shift-JIS), inside the probed bytes
                                  (or the decoder's buffer); not zero-terminated */
    size_t comment_size;
    size_t comment_utf8_size;  /* bytes of the comment as UTF-8 (mirelbok_pi_comment_utf8),
                                  without a terminator */
    size_t header_size;        /* bytes before the pixel stream */
    uint8_t palette[768];      /* red, green, blue for each colour; entries past `colours` 0 */
} mirelbok_pi_info;

/* Reads the header from the first `size` bytes of a PI file. MIRELBOK_TRUNCATED when they end
 * inside the header (more bytes may help, up to MIRELBOK_PI_PROBE_BYTES). Allocates nothing. */
MIRELBOK_API int32_t mirelbok_pi_probe(const uint8_t* bytes, size_t size, mirelbok_pi_info* info);

/* The comment of `info` as UTF-8, into `out` (capacity bytes, always zero-terminated when
 * capacity is at least 1, never cutting a character). Returns the comment's full UTF-8 length
 * without the terminator, as in info->comment_utf8_size. Bytes that are not Shift-JIS become
 * U+FFFD; a final 0x1A, which writers add as an end-of-text mark, is left out. */
MIRELBOK_API size_t mirelbok_pi_comment_utf8(const mirelbok_pi_info* info, char* out,
                                             size_t capacity);

/* One block of a header's extension area, as stored. */
typedef struct mirelbok_pi_extension_block {
    uint8_t type;              /* 1: position, 2: transparent colour; any other type is the
                                  type byte alone */
    int32_t complete;          /* 0: the block runs past the area's end, and readers ignore it */
    size_t offset;             /* its first byte (the type), from the start of the file */
    size_t size;               /* bytes it takes, never past the area's end */
    int16_t x, y;              /* type 1, when complete */
    uint16_t value;            /* type 2, when complete: the transparent value (0xFFFF: none) */
} mirelbok_pi_extension_block;

/* Where the parts of a header lie, and what its rarely read parts hold. Offsets count from the
 * start of the file. */
typedef struct mirelbok_pi_layout {
    int32_t has_dmy;           /* 1: a "DMY" block follows the magic */
    uint8_t dmy_c1, dmy_c2;    /* its two bytes after "DMY" */
    uint32_t dmy_skip;         /* the bytes it passes over besides its own 9 */
    size_t comment_offset;     /* the comment's first byte (info.comment_size bytes) */
    size_t extension_offset;   /* the extension area's first byte */
    size_t extension_size;     /* 0: no extension area */
    size_t extension_count;    /* the blocks in the area, all of them, however many were lent */
    int32_t palette_stored;    /* 0: the default palette applies, and palette_offset is 0 */
    size_t palette_offset;     /* the palette's first byte (3 x colours bytes) */
    size_t pixel_offset;       /* the pixel stream's first byte: info.header_size */
} mirelbok_pi_layout;

/* A header holds at most this many extension blocks: each takes at least one byte. */
#define MIRELBOK_PI_MAX_EXTENSION_BLOCKS MIRELBOK_PI_PROBE_BYTES

/* mirelbok_pi_probe with the header's layout: the same statuses, `info` filled as the probe
 * fills it (it may be null), `layout` as above, and the first `capacity` extension blocks into
 * `blocks` (null when capacity is 0), in the order stored. The header is read once; a caller
 * that lends fewer blocks than layout->extension_count learns how many to lend. */
MIRELBOK_API int32_t mirelbok_pi_probe_layout(const uint8_t* bytes, size_t size,
                                              mirelbok_pi_info* info, mirelbok_pi_layout* layout,
                                              mirelbok_pi_extension_block* blocks,
                                              size_t capacity);

/* Shift-JIS (code page 932), as PI files store their comments, and UTF-8. */

/* `size` bytes of Shift-JIS as UTF-8 into `out`, as mirelbok_pi_comment_utf8 writes them
 * (capacity bytes, zero-terminated when capacity is at least 1, never cutting a character;
 * bytes that are not Shift-JIS become U+FFFD). Returns the whole UTF-8 length without the
 * terminator; `out` may be null with capacity 0 to learn it. No end mark is left out. */
MIRELBOK_API size_t mirelbok_shift_jis_to_utf8(const uint8_t* bytes, size_t size, char* out,
                                               size_t capacity);

/* The character that begins `size` (at least 1) bytes of Shift-JIS: returns the bytes it takes
 * (1 or 2), with its code point in *character, or 1 with MIRELBOK_NOT_SHIFT_JIS when the byte
 * there begins no character (a lead byte whose pair has none included: the next byte is read
 * afresh). Returns 0 for no bytes or a null pointer. */
#define MIRELBOK_NOT_SHIFT_JIS 0xFFFFFFFFu
MIRELBOK_API size_t mirelbok_shift_jis_next(const uint8_t* bytes, size_t size,
                                            uint32_t* character);

/* Why a text was not written as Shift-JIS. */
typedef struct mirelbok_text_refusal {
    size_t offset;             /* the byte of the text where the refused character begins */
    size_t length;             /* its bytes in the text: 1 for a byte that is not UTF-8 */
    uint32_t character;        /* its code point, or MIRELBOK_NOT_UTF8 where the bytes are not
                                  UTF-8 (overlong forms, surrogates, a character cut off) */
} mirelbok_text_refusal;

#define MIRELBOK_NOT_UTF8 0xFFFFFFFFu

/* `length` bytes of UTF-8 as Shift-JIS into `out` (capacity bytes, no terminator); *written
 * receives the Shift-JIS length, also when it does not fit (MIRELBOK_BUFFER_TOO_SMALL, with
 * nothing promised of `out`). A character Shift-JIS lacks, or bytes that are not UTF-8, give
 * MIRELBOK_ENCODE_REFUSED and the first of them in *refusal (which may be null). `out` may be
 * null with capacity 0 to learn the length. */
MIRELBOK_API int32_t mirelbok_utf8_to_shift_jis(const char* text, size_t length, uint8_t* out,
                                                size_t capacity, size_t* written,
                                                mirelbok_text_refusal* refusal);

typedef enum mirelbok_format {
    MIRELBOK_FORMAT_INDEX8 = 0,  /* one byte a pixel: the colour's index */
    MIRELBOK_FORMAT_RGBA8 = 1    /* four bytes a pixel: red, green, blue, alpha */
} mirelbok_format;

/* The caller's pixels: top-down rows, `stride` bytes apart, in a buffer of `size` bytes. The
 * picture is written at its own size from the buffer's first byte, rows doubled where the file
 * says so; the file's position and transparent colour are reported in the info, not applied. */
typedef struct mirelbok_pi_image {
    int32_t format;            /* a mirelbok_format */
    uint8_t* pixels;
    size_t stride;             /* at least width (INDEX8) or 4 x width (RGBA8) */
    size_t size;               /* at least (height - 1) x stride + one row of pixels */
    uint8_t palette[768];      /* out: red, green, blue of each index; past the colours 0 */
} mirelbok_pi_image;

typedef struct mirelbok_pi_decode_options {
    uint64_t max_pixels;       /* 0: MIRELBOK_PI_MAX_PIXELS */
    int32_t transparent_alpha; /* RGBA8: the transparent colour gets alpha 0 (else all 255) */
} mirelbok_pi_decode_options;

/* How a decode went. When the data ends before the picture, the rows it completed are as
 * decoded and every row below them is colour 0 (RGBA8: index 0's colour). */
typedef struct mirelbok_pi_report {
    int32_t status;            /* as returned */
    int32_t complete;          /* 1: every row was decoded from the data */
    uint32_t rows;             /* rows of the image, from the top, decoded from the data */
    uint32_t stored_rows;      /* the same counted in stored rows */
} mirelbok_pi_report;

/* Decodes a whole PI file held in memory into `image`. `options` and `report` may be null.
 * The buffer and the limits are checked against the header before anything is written. */
MIRELBOK_API int32_t mirelbok_pi_decode(const uint8_t* bytes, size_t size,
                                        const mirelbok_pi_decode_options* options,
                                        mirelbok_pi_image* image, mirelbok_pi_report* report);

/* Where mirelbok_pi_decode_placed lays a picture onto a canvas. Null takes everything from the
 * file, as the viewer does when it draws one picture over another. */
#define MIRELBOK_PI_FROM_FILE INT32_MIN
typedef struct mirelbok_pi_placement {
    int32_t x, y;              /* the canvas column and row of the picture's top-left pixel; any
                                  value, parts off the canvas are cut away. MIRELBOK_PI_FROM_FILE:
                                  the position the file stores (0 without one), as a 16-bit
                                  signed value */
    int32_t transparent;       /* 0 to 255: the index whose pixels leave the canvas untouched;
                                  -1: every pixel is written; MIRELBOK_PI_FROM_FILE: the file's
                                  transparent value (none without one; its low 8 bits count) */
} mirelbok_pi_placement;

/* Decodes a whole PI file held in memory onto `canvas`, an INDEX8 image of canvas_width x
 * canvas_height pixels (size and stride as for mirelbok_pi_decode, for the canvas's size), at
 * the placement's position: canvas pixels under the transparent colour, outside the picture,
 * and in rows the data does not complete keep what they held. The canvas's palette receives
 * the picture's 16 or 256 colours in its first entries and keeps the rest, so that pictures
 * laid one over another share it. Rows are shown doubled where the file says so; the options'
 * max_pixels limits the picture (transparent_alpha does not apply). */
MIRELBOK_API int32_t mirelbok_pi_decode_placed(const uint8_t* bytes, size_t size,
                                               const mirelbok_pi_decode_options* options,
                                               const mirelbok_pi_placement* placement,
                                               mirelbok_pi_image* canvas, uint32_t canvas_width,
                                               uint32_t canvas_height, mirelbok_pi_report* report);

/* Decodes a whole PI file held in memory into a new packed device-independent bitmap, as a
 * Windows BMP file holds it after its 14-byte file header: a 40-byte BITMAPINFOHEADER (little
 * endian; 8 bits per pixel, no compression, biClrUsed 16 or 256), the colour table (blue,
 * green, red, 0 for each colour) and the rows bottom-up, each padded to 4 bytes. The file's x
 * stands in both halves of biXPelsPerMeter and its transparent value (-1 for none) in
 * biYPelsPerMeter. Rows the data does not complete are colour 0. *dib receives a block from
 * malloc (free it with mirelbok_free) of *dib_size bytes; both are null and 0 when the decode
 * gives no picture. `options` (max_pixels only) and `report` may be null. */
MIRELBOK_API int32_t mirelbok_pi_decode_dib(const uint8_t* bytes, size_t size,
                                            const mirelbok_pi_decode_options* options,
                                            uint8_t** dib, size_t* dib_size,
                                            mirelbok_pi_report* report);

/* Reads up to `max` bytes into `into`; returns how many it read, 0 only at the end of the data.
 * Short counts are fine: the decoder asks again. Returning more than `max` fails the read. */
typedef size_t (*mirelbok_read_fn)(void* user, uint8_t* into, size_t max);

/* A decode from a read function, in two steps so that the caller learns the size before it
 * lends a buffer: open reads the header (the first MIRELBOK_PI_PROBE_BYTES bytes, or all when
 * fewer), decode decodes into the image, close frees the decoder. The info's comment points
 * into the decoder and lives as long as it. A failed open leaves *decoder null. */
typedef struct mirelbok_pi_decoder mirelbok_pi_decoder;

MIRELBOK_API int32_t mirelbok_pi_decoder_open(mirelbok_read_fn read, void* user,
                                              mirelbok_pi_decoder** decoder,
                                              mirelbok_pi_info* info);
MIRELBOK_API int32_t mirelbok_pi_decoder_decode(mirelbok_pi_decoder* decoder,
                                                const mirelbok_pi_decode_options* options,
                                                mirelbok_pi_image* image,
                                                mirelbok_pi_report* report);
MIRELBOK_API void mirelbok_pi_decoder_close(mirelbok_pi_decoder* decoder);

/* Receives one row of the picture: `info.width` colour indices of row `row` (rows as shown,
 * from the top; a doubled row comes twice). Rows come in order, each once; rows the data does
 * not hold come as colour 0. The indices are valid during the call only. */
typedef void (*mirelbok_row_fn)(void* user, const uint8_t* indices, uint32_t row);

/* Decodes as mirelbok_pi_decoder_decode does, but hands each row to `row` instead of writing it
 * into a buffer, so that a caller that shrinks or streams the picture never holds it whole.
 * `palette` (768 bytes, or null) receives the colours before the first row comes. */
MIRELBOK_API int32_t mirelbok_pi_decoder_decode_rows(mirelbok_pi_decoder* decoder,
                                                     const mirelbok_pi_decode_options* options,
                                                     mirelbok_row_fn row, void* user,
                                                     uint8_t* palette, mirelbok_pi_report* report);

/* A picture to encode: top-down rows of indices and its colours. */
typedef struct mirelbok_pi_picture {
    uint32_t width;            /* 2 to 4096 */
    uint32_t height;           /* rows as shown, 1 to 32767 */
    uint32_t planes;           /* 4 (indices 0 to 15) or 8 */
    const uint8_t* pixels;
    size_t stride;             /* bytes between row starts, at least width */
    const uint8_t* palette;    /* red, green, blue for each of the 16 or 256 colours */
} mirelbok_pi_picture;

typedef struct mirelbok_pi_encode_options {
    int32_t has_position;      /* store a position block with x, y */
    int16_t x, y;
    int32_t transparent;       /* -1: none; else the index of the transparent colour */
    uint8_t aspect[2];         /* the aspect pair to store; 0, 0 unless halving */
    int32_t halve;             /* store every other row with the aspect pair 2, 1 (the rows must
                                  come in equal pairs and the height be even) */
    const uint8_t* comment;    /* Shift-JIS bytes to store as the comment, or null */
    size_t comment_size;
    const char* comment_utf8;  /* or: a zero-terminated UTF-8 comment, stored as Shift-JIS */
    int32_t default_palette;   /* store no palette: the colours must be the default palette's */
    int32_t renumber;          /* number the colours afresh for the smallest file */
    int32_t effort;            /* 0 fastest, 1 (default) or 2 (searches longer) */
    int32_t has_tag;           /* store `tag` in the four reserved bytes (else "MRBK") */
    uint8_t tag[4];
} mirelbok_pi_encode_options;

/* Fills options with the defaults: no position, no transparent colour, effort 1. */
MIRELBOK_API void mirelbok_pi_encode_defaults(mirelbok_pi_encode_options* options);

/* Takes `size` bytes of the file being written; returns 0 on success, nonzero to stop. */
typedef int (*mirelbok_write_fn)(void* user, const uint8_t* bytes, size_t size);

/* Encodes the picture and hands the whole file to `write`, in one or more pieces, or nothing
 * when the encode fails. `options` may be null (the defaults). `message`, when not null,
 * receives a sentence saying why an encode was refused (message_capacity bytes, zero-ended). */
MIRELBOK_API int32_t mirelbok_pi_encode(const mirelbok_pi_picture* picture,
                                        const mirelbok_pi_encode_options* options,
                                        mirelbok_write_fn write, void* user, char* message,
                                        size_t message_capacity);

/* Encodes into memory: *file receives a block from malloc (free it with mirelbok_free) of
 * *file_size bytes; both are null and 0 when the encode fails. */
MIRELBOK_API int32_t mirelbok_pi_encode_to_memory(const mirelbok_pi_picture* picture,
                                                  const mirelbok_pi_encode_options* options,
                                                  uint8_t** file, size_t* file_size,
                                                  char* message, size_t message_capacity);

/* The most heap memory mirelbok_pi_encode takes for a picture of `width` x `height` pixels of
 * `planes` planes (4 or 8; anything else counts as 8) at `effort` (0 to 2), whatever the other
 * options: its copy of the indices and colours, the encoder's work and the file it hands to the
 * write function; the caller's picture not. Known before any work, so that a caller can refuse
 * an encode that would pass its memory limit. mirelbok_pi_encode_to_memory takes the file's
 * block besides (at most the bound's file part). A side of 0 counts as the smallest the
 * format has. */
MIRELBOK_API uint64_t mirelbok_pi_encode_memory_bound(uint32_t width, uint32_t height,
                                                      uint32_t planes, int32_t effort);

/* Frees what mirelbok_pi_encode_to_memory and mirelbok_pi_decode_dib returned; null is
 * accepted. */
MIRELBOK_API void mirelbok_free(void* block);

#ifdef __cplusplus
}
#endif

#endif /* MIRELBOK_PI_H */
