// The image target's public face: the packed DIB record and the sink that writes into it.
#pragma once

#include "target/image_target.h"
#include "target/packed_dib.h"
