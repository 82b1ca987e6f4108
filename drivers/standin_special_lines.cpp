// Stand-in until the board record's accessory lines exist: the two special
// lines are only stored (21: none).
#include "drivers/io_pins.h"

namespace {
uint32_t g_lines[2] = {IO_NO_LINE, IO_NO_LINE};
}  // namespace

extern "C" {
void IO_SetSpecialLines(uint32_t line_a, uint32_t line_b) {
    g_lines[0] = line_a;
    g_lines[1] = line_b;
}

void IO_GetSpecialLinesForTest(uint32_t* line_a, uint32_t* line_b) {
    *line_a = g_lines[0];
    *line_b = g_lines[1];
}
}
