// What the FFSK message layer uses of the serial command interface: its
// "t" mode (received blocks forwarded raw), its unsolicited event frames
// and the five completion operations of the transactions it starts.
// For the FFSK message layer, which runs in the "PERS task"; not locked.
#pragma once

#include <cstdint>

typedef void SCI_Completion(uint32_t value);
// Five operations, called with the transaction's progress.
struct SCI_CompletionOpsRecord {
    SCI_Completion* ops[5];
};

// What the stand-in has been handed (tests).
struct SCI_LinkLog {
    uint32_t raw_blocks;
    uint32_t raw_bytes;    // of the last block
    uint32_t frames;
    char last_letter;
    uint32_t last_a;
    uint32_t last_b;
    uint32_t completions[5];
    uint32_t last_completion_value;
};

extern "C" {
extern const SCI_CompletionOpsRecord SCI_CompletionOps;
// The "t" mode is active on the interface's port (false without a port).
bool SCI_IsTModeActive(void);
void SCI_ForwardRawBlock(const uint8_t* data, uint32_t count);
void SCI_SendEventFrame(char letter, uint32_t a, uint32_t b);

// ---- stand-in state (tests)
void SCI_SetTModeForTest(bool active);
const SCI_LinkLog* SCI_GetLinkLog(void);
void SCI_LinkResetForTest(void);
}
