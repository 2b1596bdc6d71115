/* pi2ppm: converts a PI picture to a binary PPM (P6) through the Mirelbok library.
 *
 *   pi2ppm INPUT.pi OUTPUT.ppm     (either may be "-": standard input or output)
 *
 * Build against an installed library with CMake (see CMakeLists.txt beside this file) or with
 * pkg-config:  cc pi2ppm.c $(pkg-config --cflags --libs mirelbok) -o pi2ppm
 */
#include <mirelbok/pi.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The file is read through a read function, so that pipes work as well as files. */
static size_t read_file(void* user, uint8_t* into, size_t max) {
    return fread(into, 1, max, (FILE*)user);
}

static int fail(const char* name, const char* reason) {
    fprintf(stderr, "pi2ppm: %s: %s\n", name, reason);
    return 1;
}

static int write_ppm(FILE* out, const mirelbok_pi_info* info, const uint8_t* indices,
                     const uint8_t* palette) {
    uint8_t* row = malloc(3 * (size_t)info->width);
    uint32_t x, y;
    if (!row) return 0;
    fprintf(out, "P6\n%u %u\n255\n", (unsigned)info->width, (unsigned)info->height);
    for (y = 0; y < info->height; ++y) {
        const uint8_t* line = indices + (size_t)y * info->width;
        for (x = 0; x < info->width; ++x) memcpy(row + 3 * (size_t)x, palette + 3 * (size_t)line[x], 3);
        if (fwrite(row, 3, info->width, out) != info->width) break;
    }
    free(row);
    return !ferror(out);
}

int main(int argc, char** argv) {
    const char* input_name;
    const char* output_name;
    FILE* in;
    FILE* out;
    mirelbok_pi_decoder* decoder = NULL;
    mirelbok_pi_info info;
    mirelbok_pi_image image;
    mirelbok_pi_report report;
    uint8_t* indices;
    int32_t status;
    int read_error;
    int written;

    if (argc != 3) {
        fprintf(stderr, "usage: pi2ppm INPUT.pi OUTPUT.ppm   (\"-\" for standard input or output)\n");
        return 2;
    }
    input_name = argv[1];
    output_name = argv[2];
    in = strcmp(input_name, "-") == 0 ? stdin : fopen(input_name, "rb");
    if (!in) return fail(input_name, strerror(errno));

    status = mirelbok_pi_decoder_open(read_file, in, &decoder, &info);
    if (status != MIRELBOK_OK) {
        const char* reason = ferror(in) ? strerror(errno) : mirelbok_status_string(status);
        if (in != stdin) fclose(in);
        return fail(input_name, reason);
    }
    if (info.height == 0) {
        mirelbok_pi_decoder_close(decoder);
        if (in != stdin) fclose(in);
        return fail(input_name, "the picture has no rows, which a PPM cannot hold");
    }

    /* open told the size before anything is allocated: one byte a pixel. */
    indices = malloc((size_t)info.width * info.height);
    if (!indices) {
        mirelbok_pi_decoder_close(decoder);
        if (in != stdin) fclose(in);
        return fail(input_name, "not enough memory for the picture");
    }
    memset(&image, 0, sizeof image);
    image.format = MIRELBOK_FORMAT_INDEX8;
    image.pixels = indices;
    image.stride = info.width;
    image.size = (size_t)info.width * info.height;
    status = mirelbok_pi_decoder_decode(decoder, NULL, &image, &report);
    mirelbok_pi_decoder_close(decoder);
    read_error = ferror(in) ? errno : 0;
    if (in != stdin) fclose(in);
    if (read_error || status != MIRELBOK_OK) {
        free(indices);
        return fail(input_name, read_error ? strerror(read_error) : mirelbok_status_string(status));
    }
    if (!report.complete)
        fprintf(stderr, "pi2ppm: %s: warning: the data ends early; %u of %u rows decoded, the rest is colour 0\n",
                input_name, (unsigned)report.rows, (unsigned)info.height);

    out = strcmp(output_name, "-") == 0 ? stdout : fopen(output_name, "wb");
    if (!out) {
        free(indices);
        return fail(output_name, strerror(errno));
    }
    written = write_ppm(out, &info, indices, image.palette);
    free(indices);
    if (out != stdout ? fclose(out) != 0 : fflush(out) != 0) written = 0;
    if (!written) {
        if (out != stdout) remove(output_name);
        return fail(output_name, "cannot write the picture");
    }
    return 0;
}
