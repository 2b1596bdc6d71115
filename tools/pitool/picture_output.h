// The output formats pitool writes pictures in, chosen by the output file's name or by
// --format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/pitool/pi_input.h"
#include "tools/pitool/png_writer.h"

namespace mirelbok::pitool {

enum class OutputFormat { Unknown, Png, Bmp };

// By the file name's extension, .png or .bmp in any case; a name that is only ".png" is a
// hidden file without one.
OutputFormat OutputFormatOf(const std::string& path);

// What pitool says about an output name of OutputFormat::Unknown.
extern const char* const kUnknownFormatReason;

// What the PNG of a decoded picture says beside its pixels: the transparent colour the file
// names (when it is one of the picture's colours), its comment as UTF-8 without the end mark,
// and its aspect pair as the pixels' shape, unless the pair is square or says nothing, or the
// rows are doubled to show it.
PngNotes PngNotesOf(const DecodedPi& picture);

// The format to write `output` in: `named` ("png" or "bmp", from --format) when it is given,
// else by the name's extension. False with `reason` set, a usage error to report with the
// output's shown name, when neither tells one; "-" (standard output) has no extension, so it
// needs --format.
bool ChooseOutputFormat(const std::string& output, const std::string& named,
                        OutputFormat& format, std::string& reason);

// The file bytes of a picture decoded through the face: an indexed PNG of its indices and
// colours with PngNotesOf's chunks, or a BMP file of the face's packed DIB of it (the
// picture's bytes must have been kept: DecodePiInput's keepBytes). False with `reason` set
// when the picture has no such form.
bool EncodePicture(OutputFormat format, const DecodedPi& picture,
                   std::vector<std::uint8_t>& bytes, std::string& reason);

// The file bytes of `height` top-down rows of `width` colour indices with the first `colours`
// triples of `palette`: an indexed PNG with no notes, or an 8-bit BMP. False with `reason` set
// when the picture has no such form.
bool EncodeIndexedPicture(OutputFormat format, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* rows, const std::uint8_t* palette,
                          std::uint32_t colours, std::vector<std::uint8_t>& bytes,
                          std::string& reason);

// The whole of `bytes` as the output `path`: standard output for "-", else a file written in
// full or not at all. False with `reason` set when it cannot be written.
bool WriteWholeOutput(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::string& reason);

}  // namespace mirelbok::pitool
