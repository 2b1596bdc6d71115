// The program's resources as the window layer finds them: the name table and menu 1.
#include "window/window.h"
#include "resources/resources.h"

namespace mirelbok {

namespace {

const BYTE* FindMenu(WORD number, std::size_t* size) {
    if (number != 1) return nullptr;
    if (size) *size = kMenu1TemplateSize;
    return kMenu1Template;
}

}  // namespace

const ModuleResources& ApplicationResources() {
    static const ModuleResources resources{kNameTable, kNameTableSize, FindMenu};
    return resources;
}

}  // namespace mirelbok
