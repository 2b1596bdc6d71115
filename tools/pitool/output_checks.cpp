// Checks of output names against the format they promise and against the inputs.
#include "tools/pitool/output_checks.h"

#include <sys/stat.h>

#include <cctype>

#include "tools/pitool/standard_streams.h"

namespace mirelbok::pitool {

bool HasPiName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() <= 3) return false;
    const std::size_t dot = name.size() - 3;
    return name[dot] == '.' && std::tolower(static_cast<unsigned char>(name[dot + 1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(name[dot + 2])) == 'i';
}

const char* const kOutputHelp =
    "Every OUTPUT is written in full or not at all, and never over one of the command's own "
    "inputs, whatever name leads to it. A file that is replaced keeps its permissions (and "
    "its owner and group where the user may set them); a new one gets 0666 less the umask. A "
    "symbolic link is written through: the file it points to is replaced and the link stays. "
    "Other hard links to a replaced file keep the old file. SIGINT, SIGTERM and SIGHUP leave "
    "no temporary file; where the file system has O_TMPFILE, SIGKILL leaves none either, but "
    "for the instant of the rename that replaces an existing file.";

const char* const kNotPiNameReason =
    "encode writes a PI file, and this name does not end in .pi: name the output NAME.pi, or "
    "give --format pi to write a PI file under this name";

bool IsSameFile(const InputFile& input, const std::string& output) {
    struct stat opened {};
    struct stat named {};
    // The input as it was opened, not as its name stands now; the output as rename(2) would
    // find it, through its links.
    // Standard output ("-") is no name: a file called "-" in the working folder is not it.
    if (IsStandardStream(output)) return false;
    if (input.fd < 0 || ::fstat(input.fd, &opened) != 0) return false;
    if (::stat(output.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string SameFileReason(const std::string& input) {
    return "is the same file as the input " + input +
           ", and pitool never writes its output over one of its inputs: choose another "
           "output name";
}

}  // namespace mirelbok::pitool
