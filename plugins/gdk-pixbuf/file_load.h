// The loader's whole-file path: a PI picture read from an open file.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

namespace mirelbok::gdk {

// The picture in `file`, read from its current position to its end; null with the error set
// when the file is not a PI picture this loader can take.
GdkPixbuf* LoadPiFile(FILE* file, GError** error);

}  // namespace mirelbok::gdk
