// Stand-in until the channel DTMF sender lands: the operations the
// switchboard calls, recorded by name through the "CP task"'s receiver hook.
#pragma once

struct SIG_SendRecord;

extern "C" {
void DTMF_StoreParams(const void* block);
void DTMF_AllocRecord(void);
void DTMF_FreeRecord(void);
void DTMF_ResetAudioMarks(void);
void DTMF_ChannelSend(const SIG_SendRecord* record);
}
