// The gdk-pixbuf loader module for PI pictures: what the loader cache records about the format,
// and the entry points gdk-pixbuf calls.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmodule.h>

#include "plugins/gdk-pixbuf/file_load.h"
#include "plugins/gdk-pixbuf/incremental_load.h"

namespace {

GdkPixbuf* Load(FILE* file, GError** error) { return mirelbok::gdk::LoadPiFile(file, error); }

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    module->load = Load;
    module->begin_load = mirelbok::gdk::BeginPiLoad;
    module->stop_load = mirelbok::gdk::StopPiLoad;
    module->load_increment = mirelbok::gdk::ContinuePiLoad;
}

void fill_info(GdkPixbufFormat* info) {
    // Two bytes are weak evidence, so the signature claims less than the full 100 that the
    // longer signatures of other formats claim; a text that merely starts "Pi" is then refused
    // by the header check (no end of comment, no plane count of 4 or 8) before any size is
    // given, so hosts asking what a file is learn it is no PI picture.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("Pi"), const_cast<char*>("  "), 80},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-pi", nullptr};
    static const gchar* extensions[] = {"pi", nullptr};
    info->name = const_cast<gchar*>("pi");
    info->signature = signature;
    info->description = const_cast<gchar*>("PI picture");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    // The face keeps no state between calls and each load has its own context.
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
