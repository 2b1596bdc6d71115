// The hand-over between the host's calls and the decoding thread: one piece at a time, under
// one lock, so that at most the host's own buffer holds bytes not yet decoded.
#include "plugins/gdk-pixbuf/streamed_decode.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "plugins/gdk-pixbuf/scaled_load.h"

namespace mirelbok::gdk {

struct StreamedDecode {
    std::mutex mutex;
    std::condition_variable changed;
    const std::uint8_t* piece = nullptr;  // the host's bytes being handed over
    std::size_t pieceSize = 0;
    std::size_t taken = 0;                // of them, read by the decoder
    bool ended = false;                   // no bytes will come after these
    bool finished = false;                // the decode has returned
    std::int32_t status = MIRELBOK_OK;
    mirelbok_pi_info info{};
    GdkPixbuf* pixbuf = nullptr;
    std::thread worker;
};

namespace {

// The decoder's read function, on its thread: waits for a piece (or the end) and copies from it.
std::size_t ReadHandedOver(void* user, std::uint8_t* into, std::size_t max) {
    auto& decode = *static_cast<StreamedDecode*>(user);
    std::unique_lock lock(decode.mutex);
    decode.changed.wait(lock, [&] { return decode.taken < decode.pieceSize || decode.ended; });
    const std::size_t count = std::min(max, decode.pieceSize - decode.taken);
    if (count == 0) return 0;  // the end of the data
    std::memcpy(into, decode.piece + decode.taken, count);
    decode.taken += count;
    if (decode.taken == decode.pieceSize) decode.changed.notify_all();
    return count;
}

void Decode(StreamedDecode& decode) {
    std::int32_t status = MIRELBOK_NO_MEMORY;
    // Nothing may leave a thread of the host's process: the shrinking's tables are allocated here.
    try {
        status = DecodeShrunkFrom(ReadHandedOver, &decode, decode.info, decode.pixbuf);
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard lock(decode.mutex);
    decode.status = status;
    decode.finished = true;
    decode.changed.notify_all();
}

}  // namespace

StreamedDecode* StartStreamedDecode(const mirelbok_pi_info& info, GdkPixbuf* pixbuf) {
    auto* decode = new (std::nothrow) StreamedDecode;
    if (decode == nullptr) return nullptr;
    decode->info = info;
    decode->info.comment = nullptr;  // it points into bytes the host may reuse
    decode->pixbuf = pixbuf;
    try {
        decode->worker = std::thread(Decode, std::ref(*decode));
    } catch (const std::system_error&) {
        delete decode;
        return nullptr;
    }
    return decode;
}

void FeedStreamedDecode(StreamedDecode* decode, const std::uint8_t* bytes, std::size_t size) {
    std::unique_lock lock(decode->mutex);
    if (decode->finished || size == 0) return;
    decode->piece = bytes;
    decode->pieceSize = size;
    decode->taken = 0;
    decode->changed.notify_all();
    decode->changed.wait(lock, [&] { return decode->taken == decode->pieceSize || decode->finished; });
    // The host's buffer is its own again once this returns.
    decode->piece = nullptr;
    decode->pieceSize = decode->taken = 0;
}

std::int32_t EndStreamedDecode(StreamedDecode* decode) {
    {
        std::lock_guard lock(decode->mutex);
        decode->ended = true;
        decode->changed.notify_all();
    }
    decode->worker.join();
    const std::int32_t status = decode->status;
    delete decode;
    return status;
}

}  // namespace mirelbok::gdk
