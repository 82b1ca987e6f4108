// The over-the-air programming's job states and store, as the "PERS task"
// host asks for them. The job states are the bank markers' (otap_areas.cpp):
// a used-up other copy holds the entity's start; the end of the store wipe
// recycles such copies. The store file deletion and the verification reset
// wait for the file system and the settings store: any task but the
// "FILESYSTEM task".
#pragma once

#include <cstdint>

struct NV_ChangeRecord;

// Settings items of the activation: a deferred request {bearer id, SUFI,
// type} and the response waiting to be sent {SUFI, code}.
inline constexpr uint32_t OTAP_ITEM_DEFERRED_REQUEST = 32;
inline constexpr uint32_t OTAP_ITEM_PENDING_RESPONSE = 33;

extern "C" {
// 1 when the other copy's marker of the P-Flash pair (copy job state) or of
// the S-Flash pair (erase job state) is used up (OTAP_OtherMarkerExhausted
// (0) and (1)), else 0.
uint8_t OTAP_GetCopyJobState(void);
uint8_t OTAP_GetEraseJobState(void);
// Deletes every store file whose name begins with the prefix, one by one
// (nothing when no volume is mounted).
void OTAP_DeleteStoreFiles(const char* prefix);
// Resets the deferred request and the unsent response to their defaults (in
// the caller's settings transaction when one is open).
void OTAP_ResetVerification(void);
// The completion of the settings commit that ends the store wipe: posts
// OTAP_WipeFinish to the "DATABASE task".
void OTAP_WipeCommitted(NV_ChangeRecord* record, uint32_t argument);
// "DATABASE task": erases the switch trial word's sector (unless the word
// reads erased already), recycles a used-up other copy of both bank pairs
// (transition 4) and clears the PERS host's cached start-blocked value.
void OTAP_WipeFinish(void);
}
