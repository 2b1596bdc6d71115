// A PI file's picture as top-down indices and a palette, decoded by the library face.
#include "bench/indexed_picture.h"

#include "bench/face_decode.h"

namespace mirelbok::bench {

bool LoadPiPicture(const std::string& path, IndexedPicture& picture, std::string& error) {
    FaceDecode face;
    if (!PrepareFaceDecode(path, face, error) || !DecodeFromBytes(face, error)) return false;
    picture.width = static_cast<int>(face.info.width);
    picture.height = static_cast<int>(face.info.height);
    picture.planes = static_cast<int>(face.info.planes);
    picture.doubled = face.info.doubled != 0;
    const std::uint8_t* indices = face.pixels.data.get();
    picture.indices.assign(indices, indices + face.pixels.size);
    picture.palette.assign(face.image.palette, face.image.palette + 3 * face.info.colours);
    return true;
}

}  // namespace mirelbok::bench
