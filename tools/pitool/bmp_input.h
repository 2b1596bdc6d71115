// BMP inputs read as a stream through the BMP reader, the header checked before the
// rows are read.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pitool/input_file.h"
#include "tools/pitool/source_picture.h"

namespace mirelbok::pitool {

// Reads the BMP picture of `file` into `picture`: up to 8 bits a pixel as indices and the
// colour table, above as red, green, blue. The header is checked against what a PI file holds
// and by `check` before the reader allocates its block. False with `reason` set, in the words
// a user sees, when the file is refused, damaged or cannot be read. `missingRows` receives how
// many rows the file lacked (they are read as zeros, as the viewer shows them).
bool ReadBmpInput(InputFile& file, const ShapeCheck& check, SourcePicture& picture,
                  std::uint32_t& missingRows, std::string& reason);

}  // namespace mirelbok::pitool
