// What the benchmark's libspng reader and writer share: the context's owner and turning
// libspng's result codes into messages.
#pragma once

#include <spng.h>

#include <string>

namespace mirelbok::bench {

struct SpngDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// False for success; otherwise `error` says what failed ("cannot decode the PNG", ...).
inline bool SpngFailed(int code, const char* what, std::string& error) {
    if (code == 0) return false;
    error = std::string("libspng ") + what + ": " + spng_strerror(code);
    return true;
}

}  // namespace mirelbok::bench
