// The image target's public face: the packed DIB record and the sink that writes into it.
#pragma once

#include "image_target/image_target.h"
#include "image_target/packed_dib.h"
