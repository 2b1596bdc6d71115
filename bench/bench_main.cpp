// mirelbok_bench: decode and encode times of the picture set on Google Benchmark.
//
//   mirelbok_bench [benchmark flags] decode|encode SET_FOLDER
//
// decode: first checks that every decoder gives the PI decoder's colours for every picture
// (and the face DecodePiFile's very indices and palette), so that all are timed on the same
// pictures; then times, per picture, the PI decoder on the PI file three ways side by side
// (DecodePiFile into a new DIB; the face from the bytes in memory into pixels lent once; the
// face through a read function of 4096-byte reads into the same pixels), libspng, libpng and
// stb_image on the optipng'd PNG, giflib on the GIF, and a memcpy of width x height bytes
// into a bitmap made beforehand: the floor no decoder passes. It also times mirelbok_pi_probe
// and mirelbok_pi_comment_utf8 on the longest header a PI file can have.
// encode: times the writers, from the indices in memory to a file: the PI encoder as `pitool
// encode` calls it (default and --best), libspng at its strongest and giflib.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/decoders.h"
#include "bench/face_decode.h"
#include "bench/indexed_picture.h"
#include "bench/longest_header.h"
#include "bench/picture_set.h"
#include "bench/whole_file.h"
#include "bench/writers.h"

namespace {

using namespace mirelbok::bench;

// Encoding the largest pictures at --best takes seconds; one run of those is enough to see
// where they stand, and keeps bench/run within its time.
constexpr std::size_t kLargePicturePixels = 1u << 20;

std::size_t PixelsOf(const SetPicture& picture) {
    return static_cast<std::size_t>(picture.width) * picture.height;
}

// Every decoder must give the picture's size and, pixel for pixel, the PI decoder's colours;
// the face's decodes must give DecodePiFile's indices and palette exactly.
bool CheckDecoders(const std::string& folder, const SetPicture& picture) {
    std::vector<std::uint8_t> reference;
    IndexedPicture piIndices;
    for (const DecoderEntry& decoder : Decoders()) {
        const std::string path = InputPath(folder, picture, decoder.input);
        Decoded decoded;
        std::string error;
        if (!decoder.decode(path, decoded, error)) {
            std::fprintf(stderr, "mirelbok_bench: %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        if (decoded.width != picture.width || decoded.height != picture.height) {
            std::fprintf(stderr, "mirelbok_bench: %s: %s gives %d x %d, the list says %d x %d\n",
                         path.c_str(), decoder.name, decoded.width, decoded.height, picture.width,
                         picture.height);
            return false;
        }
        if (reference.empty()) piIndices = IndicesOf(decoded);  // DecodePiFile's, the first
        if (decoder.timedFace) {
            const IndexedPicture indices = IndicesOf(decoded);
            if (indices.indices != piIndices.indices || indices.palette != piIndices.palette) {
                std::fprintf(stderr,
                             "mirelbok_bench: %s: %s gives other indices or another palette "
                             "than DecodePiFile\n",
                             path.c_str(), decoder.name);
                return false;
            }
        }
        std::vector<std::uint8_t> colours = ColoursOf(decoded);
        if (reference.empty()) {
            reference = std::move(colours);
            continue;
        }
        const auto [differs, unused] = std::mismatch(colours.begin(), colours.end(), reference.begin());
        if (differs != colours.end()) {
            const std::size_t pixel = static_cast<std::size_t>(differs - colours.begin()) / 3;
            std::fprintf(stderr,
                         "mirelbok_bench: %s: %s gives another colour than the PI decoder at "
                         "x %zu, y %zu\n",
                         path.c_str(), decoder.name, pixel % picture.width, pixel / picture.width);
            return false;
        }
    }
    return true;
}

// The face's decodes: the file read and probed and the pixels lent before the timing loop,
// as a program that decodes the same picture into its own buffer again would hold them.
void RegisterFaceDecode(const std::string& name, const std::string& path, FaceFunction decode,
                        double pixels) {
    benchmark::RegisterBenchmark(name.c_str(), [path, decode, pixels](benchmark::State& state) {
        std::string error;
        FaceDecode face;
        if (!PrepareFaceDecode(path, face, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (auto _ : state) {
            if (!decode(face, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            benchmark::DoNotOptimize(face.image.pixels);
            benchmark::ClobberMemory();
        }
        state.counters["pixels"] = pixels;
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
    })->UseRealTime();
}

void RegisterDecode(const std::string& folder, const SetPicture& picture) {
    const auto pixels = static_cast<double>(PixelsOf(picture));
    for (const DecoderEntry& decoder : Decoders()) {
        const std::string path = InputPath(folder, picture, decoder.input);
        const std::string name = "decode/" + picture.id + "/" + decoder.name;
        if (decoder.timedFace) {
            RegisterFaceDecode(name, path, decoder.timedFace, pixels);
            continue;
        }
        const DecodeFunction decode = decoder.decode;
        benchmark::RegisterBenchmark(
            name.c_str(),
            [path, decode, pixels](benchmark::State& state) {
                std::string error;
                for (auto _ : state) {
                    Decoded decoded;
                    if (!decode(path, decoded, error)) {
                        state.SkipWithError(error.c_str());
                        break;
                    }
                    benchmark::DoNotOptimize(decoded.width);
                }
                state.counters["pixels"] = pixels;
                state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
            })
            ->UseRealTime();
    }
    // The floor: the bitmap's bytes copied once, into memory that is already mapped.
    const std::size_t bytes = PixelsOf(picture);
    benchmark::RegisterBenchmark(
        ("decode/" + picture.id + "/memcpy").c_str(),
        [bytes, pixels](benchmark::State& state) {
            std::vector<std::uint8_t> from(bytes, 7), to(bytes, 0);
            for (auto _ : state) {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            }
            state.counters["pixels"] = pixels;
            state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
        })
        ->UseRealTime();
}

// mirelbok_pi_probe, and the comment's conversion to UTF-8, on the longest header a PI file can
// have (its comment fills the first fill) and, to compare, on a header with a one-line comment.
bool RegisterProbe() {
    struct Text {
        const char* id;
        CommentText text;
    };
    static const Text texts[] = {
        {"short_comment", CommentText::kShort},
        {"longest_ascii", CommentText::kAscii},
        {"longest_shift_jis", CommentText::kShiftJis},
    };
    for (const Text& text : texts) {
        auto file = std::make_shared<std::vector<std::uint8_t>>();
        std::string error;
        if (!MakeLongestCommentFile(text.text, *file, error)) {
            std::fprintf(stderr, "mirelbok_bench: the probe's file (%s): %s\n", text.id, error.c_str());
            return false;
        }
        benchmark::RegisterBenchmark(
            (std::string("probe/") + text.id + "/probe").c_str(),
            [file](benchmark::State& state) {
                mirelbok_pi_info info;
                for (auto _ : state) {
                    if (mirelbok_pi_probe(file->data(), file->size(), &info) != MIRELBOK_OK) {
                        state.SkipWithError("mirelbok_pi_probe refuses the file");
                        break;
                    }
                    benchmark::DoNotOptimize(info);
                }
                state.counters["header_bytes"] = static_cast<double>(info.header_size);
                state.counters["comment_bytes"] = static_cast<double>(info.comment_size);
            })
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            (std::string("probe/") + text.id + "/comment_utf8").c_str(),
            [file](benchmark::State& state) {
                mirelbok_pi_info info;
                mirelbok_pi_probe(file->data(), file->size(), &info);
                std::vector<char> utf8(info.comment_utf8_size + 1);
                for (auto _ : state) {
                    benchmark::DoNotOptimize(mirelbok_pi_comment_utf8(&info, utf8.data(), utf8.size()));
                    benchmark::ClobberMemory();
                }
                state.counters["utf8_bytes"] = static_cast<double>(info.comment_utf8_size);
            })
            ->UseRealTime();
    }
    return true;
}

// The picture being encoded: benchmarks of one picture run one after another, so one decoded
// picture is kept at a time.
struct PictureCache {
    std::string path;
    IndexedPicture picture;
};

const IndexedPicture* Loaded(PictureCache& cache, const std::string& path, std::string& error) {
    if (cache.path != path) {
        cache.path.clear();
        if (!LoadPiPicture(path, cache.picture, error)) return nullptr;
        cache.path = path;
    }
    return &cache.picture;
}

using WriteFunction = bool (*)(const IndexedPicture&, std::vector<std::uint8_t>&, std::string&);

bool WritePiDefault(const IndexedPicture& p, std::vector<std::uint8_t>& out, std::string& error) {
    return WritePi(p, 1, out, error);
}
bool WritePiBest(const IndexedPicture& p, std::vector<std::uint8_t>& out, std::string& error) {
    return WritePi(p, 2, out, error);
}

void RegisterEncode(const std::string& folder, const SetPicture& picture,
                    const std::shared_ptr<PictureCache>& cache) {
    struct Writer {
        const char* name;
        WriteFunction write;
        const char* extension;
    };
    static const Writer writers[] = {
        {"pi", WritePiDefault, ".pi"},
        {"pi_best", WritePiBest, ".best.pi"},
        {"spng", WritePng, ".png"},
        {"giflib", WriteGif, ".gif"},
    };
    const std::string source = PiPath(folder, picture);
    for (const Writer& writer : writers) {
        const std::string out = folder + "/written/" + picture.id + writer.extension;
        const WriteFunction write = writer.write;
        auto* registered = benchmark::RegisterBenchmark(
            ("encode/" + picture.id + "/" + writer.name).c_str(),
            [source, out, write, cache](benchmark::State& state) {
                std::string error;
                const IndexedPicture* indexed = Loaded(*cache, source, error);
                if (!indexed) {
                    state.SkipWithError((source + ": " + error).c_str());
                    return;
                }
                std::vector<std::uint8_t> bytes;
                for (auto _ : state) {
                    if (!write(*indexed, bytes, error) || !WriteWholeFile(out, bytes, error)) {
                        state.SkipWithError((out + ": " + error).c_str());
                        break;
                    }
                }
                state.counters["bytes"] = static_cast<double>(bytes.size());
            });
        registered->UseRealTime()->MinWarmUpTime(0);
        if (PixelsOf(picture) >= kLargePicturePixels) registered->Repetitions(1);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: mirelbok_bench [benchmark flags] decode|encode SET_FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) return Usage();
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    if (mode != "decode" && mode != "encode") return Usage();

    std::vector<SetPicture> pictures;
    std::string error;
    if (!ReadPictureSet(folder, pictures, error)) {
        std::fprintf(stderr, "mirelbok_bench: %s\n", error.c_str());
        return 1;
    }
    if (mode == "decode") {
        for (const SetPicture& picture : pictures) {
            if (!CheckDecoders(folder, picture)) return 1;
            RegisterDecode(folder, picture);
        }
        if (!RegisterProbe()) return 1;
    } else {
        std::error_code made;
        std::filesystem::create_directories(folder + "/written", made);
        if (made) {
            std::fprintf(stderr, "mirelbok_bench: %s/written: cannot make the folder (%s)\n",
                         folder.c_str(), made.message().c_str());
            return 1;
        }
        auto cache = std::make_shared<PictureCache>();
        for (const SetPicture& picture : pictures) RegisterEncode(folder, picture, cache);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
