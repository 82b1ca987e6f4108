// Call processing's side of the radio data services' outgoing requests, in
// the "PERS task": the note of an outgoing data request, the session start
// with a payload (handed to the data session job as its call-request
// block), the job's three results turned into the session results of
// service 1 (0x1404 done, 0x1405 stopped, 0x1406 failed with a code), and
// the call request's outcome passed to whichever exchange runs it (the data
// session job, else the data session runner).
#pragma once

#include <cstdint>

struct RDS_SessionRequest;

// The job word of the exchanges service 1 starts (RDS_IsTransferPendingFor).
inline constexpr uint32_t CP_DATA_JOB_WORD_SERVICE1 = 1;
inline constexpr uint32_t CP_DATA_JOB_DONE_BYTES = 24;

extern "C" {
// (channel, byte: the payload's first byte of its third word, word: the
// payload's first word) -> kept as the last note.
void CP_NoteDataRequest(uint16_t channel, uint8_t byte, uint32_t word);
// A further data request waits in the data send router.
bool CP_HasPendingDataRequest(void);
// Hands service 1's session request to the data session job.
void CP_StartDataSessionWith(const RDS_SessionRequest* request);
// The call request's outcome, posted to the "PERS task".
void CP_NotifyDataRequestDone(void);
void CP_NotifyDataRequestStopped(void);
void CP_PostDataRequestResult(uint32_t code);
// The indication refresh of call-type-1 requests: nothing to refresh while
// call processing keeps no indication of its own for them.
void CP_RefreshCallIndication(void);
// The channel data lookup: (channel, byte a, byte b, value, default, kind)
// -> the transfer word. Call processing keeps no channel data of its own for
// data requests: byte a takes the default, byte b 0, and the value is the
// transfer word.
uint32_t CP_LookupChannelData(uint16_t channel, uint8_t* a, uint8_t* b, uint32_t value, uint8_t default_value,
                              uint32_t kind);
// The hold flag of call processing's client registry, held while a timed
// service context lasts; set and cleared in the "CP task" (the calls post
// themselves there).
void CP_SetRegistryHold(void);
void CP_ClearRegistryHold(void);
bool CP_IsRegistryHeld(void);
// The data session job's results.
void CP_DataJobDone(const uint8_t* result);  // CP_DATA_JOB_DONE_BYTES
void CP_DataJobFailed(uint32_t job_word, uint32_t code);
void CP_DataJobStopped(uint32_t job_word);
void CP_DataJobEnding(void);

// ---- tests and diagnostics
struct CP_DataRequestNote {
    uint16_t channel;
    uint8_t byte;
    uint32_t word;
    uint32_t notes;
    uint32_t done;      // CP_NotifyDataRequestDone
    uint32_t stopped;   // CP_NotifyDataRequestStopped
    uint32_t results;   // CP_PostDataRequestResult
    uint32_t last_code;
};
void CP_GetDataRequestNote(CP_DataRequestNote* out);
void CP_ResetDataRequestNote(void);
}
