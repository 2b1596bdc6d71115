// What pitool takes from the BMP reader, in one place: the reader itself, the packed DIB it
// gives (its layout and how its colour fields read) and the memory blocks it is made in, whose
// limit pitool sets from its memory cap. Nothing else of the core is pitool's to include.
#pragma once

#include "platform/dib_colour_field.h"
#include "platform/global_memory.h"
#include "image_target/packed_dib.h"
#include "bmp/bmp_reader.h"
