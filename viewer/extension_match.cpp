// Which loader a chosen path goes to: the extension test.
#include <cstring>

#include "viewer/viewer.h"

namespace mirelbok {

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool ExtensionMatches(const char* path, const char* literal) {
    // The first '.' is searched in the file name only, so that a picture in a folder whose
    // name holds a dot (/home/me/pics.new/a.pi) still loads. Everything from that '.' on is
    // the extension: a.pi.bak has ".PI.BAK" and matches neither ".PI" nor ".BAK".
    const char* lastSlash = std::strrchr(path, '/');
    const char* name = lastSlash ? lastSlash + 1 : path;
    const char* extension = std::strchr(name, '.');
    if (!extension) return false;

    // Only a to z are folded; bytes of other scripts compare as they are.
    for (;; ++extension, ++literal) {
        if (FoldAscii(*extension) != FoldAscii(*literal)) return false;
        if (*extension == '\0') return true;
    }
}

}  // namespace mirelbok
