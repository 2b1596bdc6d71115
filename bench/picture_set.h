// The benchmark's picture set: its list (pictures.tsv, written by bench/run) and the names of
// each picture's files in the set's folder.
#pragma once

#include <string>
#include <vector>

namespace mirelbok::bench {

struct SetPicture {
    std::string id;      // <source>-<size>-<colours>, also the files' stem
    std::string source;  // the picture it was made from, or flat / noise
    std::string kind;    // photo, wallpaper, game, synthetic
    std::string size;    // as listed: 640x400, 640x400d (stored halved, rows doubled), ...
    int width = 0;       // the picture as shown (and as every decoder gives it)
    int height = 0;
    int colours = 0;     // 16 or 256
    bool doubled = false;
};

// Reads `folder`/pictures.tsv. False with `error` set when it is missing or malformed.
bool ReadPictureSet(const std::string& folder, std::vector<SetPicture>& pictures,
                    std::string& error);

// The files of one picture in the set's folder.
std::string PiPath(const std::string& folder, const SetPicture& picture);         // pitool encode
std::string SpngPngPath(const std::string& folder, const SetPicture& picture);    // libspng
std::string OptipngPngPath(const std::string& folder, const SetPicture& picture); // optipng -o2
std::string GifPath(const std::string& folder, const SetPicture& picture);        // giflib
std::string GifsiclePath(const std::string& folder, const SetPicture& picture);   // gifsicle -O3

// The files the decoders read: the PI file, the PNG as people would keep it (after optipng),
// and the GIF.
enum class InputFile { Pi, OptimisedPng, Gif };
std::string InputPath(const std::string& folder, const SetPicture& picture, InputFile input);

}  // namespace mirelbok::bench
