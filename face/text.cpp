// The face's Shift-JIS calls: the converter the comments use, for programs that write or show
// comments themselves.
#include <cstring>
#include <vector>

#include "mirelbok/pi.h"
#include "shift_jis/shift_jis.h"

using namespace mirelbok;

// Opens the comments' Shift-JIS converter to C callers, one text or one character at a time. The
// assertion matters because the calls below pass the converter's marker values out unchanged.
static_assert(MIRELBOK_NOT_SHIFT_JIS == kNotShiftJis && MIRELBOK_NOT_UTF8 == kNotUtf8,
              "the face's markers are the converter's");

extern "C" {

size_t mirelbok_shift_jis_to_utf8(const uint8_t* bytes, size_t size, char* out, size_t capacity) {
    if (!bytes) size = 0;
    if (!out) capacity = 0;
    return ShiftJisToUtf8(bytes, size, out, capacity);
}

size_t mirelbok_shift_jis_next(const uint8_t* bytes, size_t size, uint32_t* character) {
    // Null bytes take nothing and report this marker.
    uint32_t found = MIRELBOK_NOT_SHIFT_JIS;
    const size_t taken = bytes ? NextShiftJis(bytes, size, found) : 0;
    if (character) *character = found;
    return taken;
}

int32_t mirelbok_utf8_to_shift_jis(const char* text, size_t length, uint8_t* out, size_t capacity,
                                   size_t* written, mirelbok_text_refusal* refusal) {
    if (written) *written = 0;
    // Set before any check, so a refusal for bad arguments does not leave old values behind.
    if (refusal) *refusal = mirelbok_text_refusal{0, 0, MIRELBOK_NOT_UTF8};
    if ((!text && length != 0) || (!out && capacity != 0)) return MIRELBOK_INVALID_ARGUMENT;
    try {
        std::vector<std::uint8_t> bytes;
        Utf8Refusal why;
        if (!Utf8ToShiftJis(text, length, bytes, why)) {
            if (refusal) *refusal = mirelbok_text_refusal{why.offset, why.length, why.character};
            return MIRELBOK_ENCODE_REFUSED;
        }
        // Stored before the capacity check: a call with a null buffer and capacity 0 learns the
        // size needed from the too-small status.
        if (written) *written = bytes.size();
        if (bytes.size() > capacity) return MIRELBOK_BUFFER_TOO_SMALL;
        // An empty result may come with a null `out`, which memcpy must not be given.
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        return MIRELBOK_OK;
    } catch (...) {
        return MIRELBOK_NO_MEMORY;
    }
}

}  // extern "C"
