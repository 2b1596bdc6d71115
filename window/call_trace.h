// The call trace that tests read: one line per call into the layer, written when the call
// begins so that calls made from inside it (a procedure run by DispatchMessage) follow it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "window/window_types.h"

namespace mirelbok::window_layer {

struct TraceArgument {
    std::string text;
    template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
    TraceArgument(Number value) : text(std::to_string(value)) {}
    TraceArgument(const char* value) : text(value ? value : "null") {}
    TraceArgument(const std::string& value) : text(value) {}
};

// A null rectangle as "null", another as "{left top right bottom}".
TraceArgument TraceRect(const RECT* rect);

class TracedCall {
public:
    TracedCall(std::string_view name, std::initializer_list<TraceArgument> arguments);
    TracedCall(const TracedCall&) = delete;
    TracedCall& operator=(const TracedCall&) = delete;

    // Adds " = value" to this call's line, for results the callers act on; returns value.
    template <typename Number>
    Number result(Number value) {
        AppendResult(static_cast<long long>(value));
        return value;
    }

private:
    void AppendResult(long long value);

    std::vector<std::string>* trace_ = nullptr;
    std::size_t line_ = 0;
};

}  // namespace mirelbok::window_layer
