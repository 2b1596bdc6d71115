// Writes the call trace lines and holds the trace that tests set.
#include "window/call_trace.h"

#include <mutex>

#include "window/layer_state.h"
#include "window/window_testing.h"

namespace mirelbok {

// Keeps the pointer and not a copy, so the vector must outlive its use here; null turns tracing
// off.
void SetWindowCallTrace(std::vector<std::string>* trace) {
    window_layer::LayerState& state = window_layer::State();
    std::lock_guard lock(state.mutex);
    state.trace = trace;
}

namespace window_layer {

TraceArgument TraceRect(const RECT* rect) {
    if (!rect) return TraceArgument("null");
    return TraceArgument("{" + std::to_string(rect->left) + " " + std::to_string(rect->top) +
                         " " + std::to_string(rect->right) + " " +
                         std::to_string(rect->bottom) + "}");
}

// Builds the whole line under the lock: name F with arguments 5 and null gives "F(5, null)". With
// no trace set, trace_ stays null and AppendResult later adds nothing, even if a trace has been
// set by then.
TracedCall::TracedCall(std::string_view name, std::initializer_list<TraceArgument> arguments) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.trace) return;
    std::string line(name);
    line += '(';
    bool first = true;
    for (const TraceArgument& argument : arguments) {
        if (!first) line += ", ";
        line += argument.text;
        first = false;
    }
    line += ')';
    trace_ = state.trace;
    // The size before the push is the new line's index. An index stays valid when nested calls
    // push more lines and the vector reallocates, where a pointer to the string would not.
    line_ = trace_->size();
    trace_->push_back(std::move(line));
}

void TracedCall::AppendResult(long long value) {
    LayerState& state = State();
    std::lock_guard lock(state.mutex);
    // The trace may have been swapped or cleared by a procedure meanwhile.
    if (!trace_ || state.trace != trace_ || line_ >= trace_->size()) return;
    (*trace_)[line_] += " = " + std::to_string(value);
}

}  // namespace window_layer
}  // namespace mirelbok
