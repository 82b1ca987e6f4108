// The over-the-air programming's job states and store, as the "PERS task"
// host asks for them. The job states are the bank markers' (otap_areas.cpp):
// a used-up other copy holds the entity's start; the end of the store wipe
// recycles such copies. The store file deletion and verification reset are
// least forms until the installation and roll-back of releases exists.
// Any task.
#pragma once

#include <cstdint>

struct NV_ChangeRecord;

extern "C" {
// 1 when the other copy's marker of the P-Flash pair (copy job state) or of
// the S-Flash pair (erase job state) is used up (OTAP_OtherMarkerExhausted
// (0) and (1)), else 0.
uint8_t OTAP_GetCopyJobState(void);
uint8_t OTAP_GetEraseJobState(void);
// Deletes every store file whose name begins with the prefix.
void OTAP_DeleteStoreFiles(const char* prefix);
// Resets the verification state (both of its steps).
void OTAP_ResetVerification(void);
// The completion of the settings commit that ends the store wipe: posts
// OTAP_WipeFinish to the "DATABASE task".
void OTAP_WipeCommitted(NV_ChangeRecord* record, uint32_t argument);
// "DATABASE task": erases the switch trial word's sector (unless the word
// reads erased already), recycles a used-up other copy of both bank pairs
// (transition 4) and clears the PERS host's cached start-blocked value.
void OTAP_WipeFinish(void);
}
