// The window library's drawing types for the GUI and the display driver:
// the graphics context, the device drawing operations and the palette's
// colour objects.
#pragma once

#include "PicoWindows-1.3/src/pw_draw.h"
