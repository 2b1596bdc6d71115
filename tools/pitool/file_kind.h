// What a file is, told by its first bytes, for the messages about inputs of a kind a command
// does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mirelbok::pitool {

// The bytes FileKindOf needs to tell every kind it knows.
constexpr std::size_t kFileKindBytes = 16;

enum class FileKind {
    kUnknown, kPi, kPng, kGif, kBmp, kJpeg, kWebp, kTiff, kQoi, kJpegXl, kAvif, kZip, kText
};

// The kind whose signature `head` (the file's first bytes) begins with; kText for a start of
// printable ASCII or UTF-8 without control bytes other than tabs and line ends.
FileKind FileKindOf(std::span<const std::uint8_t> head);

// "a JPEG picture", "a ZIP archive", "text", ...; "" for kUnknown.
std::string FileKindName(FileKind kind);

// Whether ImageMagick reads the kind: the pictures a user can pipe into pitool as PNG.
bool IsOtherPicture(FileKind kind);

// The reason given for an input that is not what the command reads: `expected` ("a PI file",
// "a PNG, GIF, BMP or PI file") and, when the first bytes say, what the file is instead; for a
// picture ImageMagick reads, `pipeHint` ("convert IN png:- | pitool encode - OUT.pi") when
// given. "the file is empty" for no bytes at all.
std::string NotAKindReason(std::span<const std::uint8_t> head, const std::string& expected,
                           const std::string& pipeHint);

}  // namespace mirelbok::pitool
