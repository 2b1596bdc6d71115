// The wording of pitool's failures, so that every command explains a status the same way.
#include "tools/pitool/messages.h"

#include <iostream>

#include "mirelbok/pi.h"

namespace mirelbok::pitool {

namespace {

// Words pitool's failures and sends each report either to standard error or to the sink of the
// thread that makes it. Failures and warnings both pass through one function that looks at this
// pointer, while usage errors skip it. The describing functions print nothing: they return the
// reason for a caller to report. Each thread has its own pointer, null at first, so capturing on
// one leaves the others' output alone.
thread_local MessageSink* capturing = nullptr;

// Appends without a lock, which holds as long as no two threads are given the same sink. The
// caller supplies the newline.
void Emit(const std::string& line) {
    if (capturing)
        capturing->text += line;
    else
        std::cerr << line;
}

}  // namespace

// Only the pointer is kept, so the sink must outlive its use here: pass null or another sink
// before it is destroyed.
void CaptureMessages(MessageSink* sink) { capturing = sink; }

void ReportFailure(const std::string& file, const std::string& reason) {
    Emit("pitool: " + file + ": " + reason + "\n");
    if (capturing) {
        capturing->failures.push_back(file + ": " + reason);
        capturing->reasons.push_back(reason);
    }
}

void ReportWarning(const std::string& file, const std::string& reason) {
    Emit("pitool: warning: " + file + ": " + reason + "\n");
    // Nothing here clears the flag, so a sink used again for a second file would still read as
    // warned.
    if (capturing) capturing->warned = true;
}

void ReportNote(const std::string& file, const std::string& text) {
    Emit("pitool: " + file + ": " + text + "\n");
}

// Goes straight to standard error even while a sink is set, so the sink's text never holds it.
void ReportUsageError(const std::string& reason, const std::string& hint) {
    std::cerr << "pitool: " << reason << "\nRun '" << hint << "' for usage.\n";
}

std::string DescribeFaceStatus(std::int32_t status, std::uint64_t fileBytes) {
    if (fileBytes == 0) return "the file is empty";
    // Given fewer bytes than the magic, the face can only say the header is cut short; a
    // whole file that short begins no PI file.
    if (status == MIRELBOK_TRUNCATED && fileBytes < 2) status = MIRELBOK_NOT_PI;
    return mirelbok_status_string(status);
}

std::string PictureSizeProblem(std::uint64_t width, std::uint64_t height) {
    // The bounds are inclusive: 4096 x 32767 gives the empty string, 4097 x 100 the message.
    if (width >= 2 && width <= 4096 && height >= 1 && height <= 32767) return "";
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           "; a PI file holds 2 to 4096 pixels per row and 1 to 32767 rows (16383 when they "
           "are doubled)";
}

}  // namespace mirelbok::pitool
