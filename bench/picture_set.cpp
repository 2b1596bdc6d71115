// The picture set's list, one picture a line with tab-separated fields after a header line.
#include "bench/picture_set.h"

#include <fstream>
#include <sstream>

namespace mirelbok::bench {

// Reads the picture list into records and derives the path of each picture's files from the folder
// and the record's id. ReadPictureSet stops at the first bad line, and an empty list is a failure
// too, so success means at least one picture. The path functions join strings without looking at
// the disk, and InputPath chooses among them by the kind of input a decoder takes.
bool ReadPictureSet(const std::string& folder, std::vector<SetPicture>& pictures,
                    std::string& error) {
    const std::string path = folder + "/pictures.tsv";
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the picture list (make the set with bench/run first)";
        return false;
    }
    std::string line;
    std::getline(in, line);  // the column names
    int number = 1;
    pictures.clear();
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        std::istringstream fields(line);
        SetPicture picture;
        int doubled = 0;
        // Extraction splits at any white space, so a field can be neither empty nor contain a
        // space. A field that fails to parse ends the test before the ranges are checked, and
        // extra fields at the end of a line are ignored.
        if (!(fields >> picture.id >> picture.source >> picture.kind >> picture.size >>
              picture.width >> picture.height >> picture.colours >> doubled) ||
            picture.width <= 0 || picture.height <= 0 ||
            (picture.colours != 16 && picture.colours != 256)) {
            error = path + ": line " + std::to_string(number) +
                    " is not: id source kind size width height colours doubled";
            return false;
        }
        picture.doubled = doubled != 0;
        pictures.push_back(picture);
    }
    if (pictures.empty()) {
        error = path + ": the picture list is empty";
        return false;
    }
    return true;
}

std::string PiPath(const std::string& folder, const SetPicture& picture) {
    return folder + "/" + picture.id + ".pi";
}
std::string SpngPngPath(const std::string& folder, const SetPicture& picture) {
    return folder + "/" + picture.id + ".spng.png";
}
std::string OptipngPngPath(const std::string& folder, const SetPicture& picture) {
    return folder + "/" + picture.id + ".opt.png";
}
std::string GifPath(const std::string& folder, const SetPicture& picture) {
    return folder + "/" + picture.id + ".gif";
}
std::string GifsiclePath(const std::string& folder, const SetPicture& picture) {
    return folder + "/" + picture.id + ".O3.gif";
}


std::string InputPath(const std::string& folder, const SetPicture& picture, InputFile input) {
    switch (input) {
        case InputFile::Pi: return PiPath(folder, picture);
        case InputFile::OptimisedPng: return OptipngPngPath(folder, picture);
        case InputFile::Gif: return GifPath(folder, picture);
    }
    // An input with no case above gives an empty path.
    return {};
}

}  // namespace mirelbok::bench
