// PLACEHOLDER: replaced by the candidates and measurements module.
#include "trunking/hunting/trk_candidates.h"

void TRK_RebuildCandidateList(uint8_t) {}
uint8_t TRK_GetCandidateCount(void) { return 0; }
void TRK_AddStoredCandidate(TRK_ChannelWord, uint8_t) {}
void TRK_RemoveCandidate(TRK_ChannelWord) {}
void TRK_ClearBroadcastFlag(void) {}
uint8_t TRK_GetCandidateFlag(TRK_ChannelWord) { return 0; }
uint8_t TRK_GetBroadcastCandidates(uint16_t*, uint8_t*, uint8_t) { return 0; }
uint8_t TRK_IsAdjacentSiteCandidate(uint16_t, uint16_t) { return 0; }
void TRK_GetStoredAdjacentChannels(uint16_t, uint16_t, uint8_t) {}
void TRK_PostServingSiteChannel(const TRK_BroadcastChannelRecord*) {}
void TRK_CreateExcludedList(void) {}
void TRK_DestroyExcludedList(void) {}
void TRK_PostExcludeChannel(TRK_ChannelWord, TRK_ExcludeDone* done) {
    if (done != nullptr) done(false);
}
void TRK_PostClearExcludedList(void) {}
TRK_ChannelPair TRK_MakeKindPair(uint16_t channel, uint32_t) { return {channel, 0, 0}; }
uint32_t TRK_WeakCode(int16_t, uint8_t) { return 0; }
void TRK_KindStart(TRK_KindCycle* cycle) { *cycle = {1, 1}; }
uint32_t TRK_KindNext(const TRK_KindCycle* cycle, uint32_t) { return cycle->start; }
bool TRK_KindCycleComplete(const TRK_KindCycle*, uint32_t) { return true; }
TRK_ChannelPair TRK_CandidateGeneratorNext(uint32_t) { return {0, 0, 0}; }
void TRK_CandidateGeneratorReset(void) {}
void TRK_CandidateGeneratorSave(void) {}
void TRK_CandidateGeneratorRestore(void) {}
TRK_ChannelPair TRK_TableGeneratorNext(uint32_t) { return {0, 0, 0}; }
void TRK_TableGeneratorReset(void) {}
void TRK_RecordMeasurement(TRK_ChannelWord, int16_t, uint8_t, uint16_t, uint8_t, uint8_t, uint32_t, uint8_t) {}
TRK_Measurement TRK_GetMeasurement(uint8_t) { return {0, -120, 0, 0, 0, 0, 0}; }
uint8_t TRK_GetMeasurementCount(void) { return 0; }
void TRK_FreeMeasurementList(void) {}
void TRK_SaveMeasurementList(void) {}
void TRK_RestoreMeasurementList(void) {}
void TRK_DropSavedMeasurementList(void) {}
bool TRK_IsBetterChannel(uint8_t, int16_t, uint8_t, int16_t) { return false; }
void TRK_CandidatesResetForTest(void) {}
