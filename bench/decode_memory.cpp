// mirelbok_decode_memory: the most heap memory each decoder holds during one decode beyond
// the bitmap it returns, for every picture of the set, as tab-separated lines
// "id decoder bytes" on standard output.
//
//   mirelbok_decode_memory SET_FOLDER
//
// Each decoder decodes the picture once unmeasured first, so that what a process sets up once
// (the handle tables behind the PI decoder's blocks and files, a library's tables) is not
// counted as the cost of a decode. The decoders that are handed the whole file in memory are
// not charged for that copy of the file: it is the caller's, and each of them could read from
// a file instead (the face's two decodes are handed the PI file so too; the read function's
// decode gets its bytes from that copy). DecodePiFile reads its file itself, through its work
// area; the memory blocks the warm-up decode freed, which the platform keeps for reuse, are
// given back first, so that the measured decode's work area is counted as the new memory it
// is in a program that decodes one picture.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/counting_malloc.h"
#include "bench/decoders.h"
#include "bench/picture_set.h"
#include "platform/global_memory.h"

using namespace mirelbok::bench;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirelbok_decode_memory SET_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<SetPicture> pictures;
    std::string error;
    if (!ReadPictureSet(folder, pictures, error)) {
        std::fprintf(stderr, "mirelbok_decode_memory: %s\n", error.c_str());
        return 1;
    }
    for (const SetPicture& picture : pictures) {
        for (const DecoderEntry& decoder : Decoders()) {
            const std::string path = InputPath(folder, picture, decoder.input);
            {
                Decoded warmUp;
                if (!decoder.decode(path, warmUp, error)) {
                    std::fprintf(stderr, "mirelbok_decode_memory: %s: %s\n", path.c_str(), error.c_str());
                    return 1;
                }
            }
            Buffer file;
            std::size_t fileBytes = 0;
            if (decoder.handedFile) {
                if (!ReadWholeFile(path, file, error)) {
                    std::fprintf(stderr, "mirelbok_decode_memory: %s: %s\n", path.c_str(), error.c_str());
                    return 1;
                }
                fileBytes = file.size;
                file = Buffer{};
            }
            mirelbok::GlobalCompact(0);
            const std::size_t before = LiveHeapBytes();
            ResetHeapPeak();
            std::size_t bitmap = 0;
            bool decodedAgain = false;
            {
                Decoded decoded;
                decodedAgain = decoder.decode(path, decoded, error);
                bitmap = decoded.BitmapBytes();
            }
            if (!decodedAgain) {
                std::fprintf(stderr, "mirelbok_decode_memory: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            const std::size_t peak = PeakHeapBytes() - before;
            const std::size_t charged = bitmap + fileBytes;
            std::printf("%s\t%s\t%zu\n", picture.id.c_str(), decoder.name,
                        peak > charged ? peak - charged : 0);
        }
    }
    return 0;
}
