// pitool's messages: one line on stderr per failure or warning, naming the file it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok::pitool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file that cannot be read, decoded or written
constexpr int kExitUsage = 2;    // a command line that asks for something pitool cannot do
constexpr int kExitIncomplete = 3;  // written, but a picture's data ended early: rows are missing

// Where a thread's failures and warnings go while it works on one file of a batch, so that the
// batch can print them in the order of its inputs whatever thread finished first.
struct MessageSink {
    std::string text;                   // every line, as it would have gone to stderr
    std::vector<std::string> failures;  // "FILE: REASON" of each failure
    std::vector<std::string> reasons;   // the REASON of each, for the summary's groups
    bool warned = false;
};

// Sends this thread's reports to `sink` until it is called again; null sends them to stderr.
void CaptureMessages(MessageSink* sink);

// "pitool: FILE: REASON"
void ReportFailure(const std::string& file, const std::string& reason);
// "pitool: warning: FILE: REASON"
void ReportWarning(const std::string& file, const std::string& reason);
// "pitool: FILE: TEXT", something worth knowing that is neither failure nor warning (-v).
void ReportNote(const std::string& file, const std::string& text);
// "pitool: REASON" and where to read how the command line goes (`hint`, a command to run).
void ReportUsageError(const std::string& reason, const std::string& hint = "pitool --help");

// Why the library face gave no picture for a file of `fileBytes` bytes (all of them, or at
// least as many as the face read): the face's own sentence for its status, "the file is empty"
// for no bytes at all, and "not a PI file" for a file too short to begin with "Pi", which the
// face, given fewer bytes than the magic, calls cut short.
std::string DescribeFaceStatus(std::int32_t status, std::uint64_t fileBytes);

// Why a picture of `width` x `height` (rows as shown) cannot be a PI file, or "" when it can:
// "the picture is W x H; a PI file holds 2 to 4096 pixels per row and 1 to 32767 rows ...".
std::string PictureSizeProblem(std::uint64_t width, std::uint64_t height);

}  // namespace mirelbok::pitool
