// The memory-block and file services that the decoder, the image target and the viewer use.
#pragma once

#include "platform/file_io.h"
#include "platform/global_memory.h"
#include "platform/windows_types.h"
