// Stand-in until the serial command interface is built: the "t" mode is a
// flag a test sets (and counts only while the interface has a port record);
// raw blocks, event frames and completions are recorded.
#include "maintenance/sci_link.h"

#include "maintenance/sci_port.h"

namespace {
bool g_tmode = false;
SCI_LinkLog g_log{};

template <uint32_t I>
void Complete(uint32_t value) {
    ++g_log.completions[I];
    g_log.last_completion_value = value;
}
}  // namespace

extern "C" {
const SCI_CompletionOpsRecord SCI_CompletionOps = {{Complete<0>, Complete<1>, Complete<2>, Complete<3>, Complete<4>}};

bool SCI_IsTModeActive(void) { return g_tmode && SCI_GetPortState()->record != nullptr; }

void SCI_ForwardRawBlock(const uint8_t* /*data*/, uint32_t count) {
    ++g_log.raw_blocks;
    g_log.raw_bytes = count;
}

void SCI_SendEventFrame(char letter, uint32_t a, uint32_t b) {
    ++g_log.frames;
    g_log.last_letter = letter;
    g_log.last_a = a;
    g_log.last_b = b;
}

void SCI_SetTModeForTest(bool active) { g_tmode = active; }
const SCI_LinkLog* SCI_GetLinkLog(void) { return &g_log; }
void SCI_LinkResetForTest(void) {
    g_tmode = false;
    g_log = SCI_LinkLog{};
}
}
