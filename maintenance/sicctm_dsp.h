// The test commands' handler of the DSP's test answer (incoming message 86).
// Message 86 arrives as a call-message in the "CP task"; the reads there too.
#pragma once

#include <cstdint>

extern "C" {
void SICCTM_OnDspMessage86(void* bytes);
// The last answer taken and how many (the test command that asks is not here yet).
uint16_t SICCTM_LastDspAnswer86(void);
uint32_t SICCTM_DspAnswers86(void);
void SICCTM_DspResetForTest(void);
}
