// The loader's incremental path (GdkPixbufLoader): bytes as they come, the picture's size and
// its pixbuf as soon as the header is whole, rows shown as the data for them arrives.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

namespace mirelbok::gdk {

gpointer BeginPiLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                     GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError** error);
gboolean ContinuePiLoad(gpointer context, const guchar* bytes, guint size, GError** error);
gboolean StopPiLoad(gpointer context, GError** error);

}  // namespace mirelbok::gdk
