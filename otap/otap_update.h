// The update record: the file "ru/u/record" (28 bytes, big-endian words)
// that carries a release's installation or rollback across restarts. Its
// first 24 bytes are the request part the activation decisions set; the
// resume point is the update sequence's own. Any task but the "FILESYSTEM
// task" (reads and writes wait for the file system).
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_UPDATE_RECORD_BYTES = 28;
inline constexpr uint32_t OTAP_UPDATE_REQUEST_BYTES = 24;
inline constexpr uint32_t OTAP_SUFI_NONE = 0xFFFFFFFF;

// Requests.
inline constexpr uint32_t OTAP_REQUEST_NONE = 0;
inline constexpr uint32_t OTAP_REQUEST_UPDATE = 1;
inline constexpr uint32_t OTAP_REQUEST_ACTIVATION_PENDING = 2;
inline constexpr uint32_t OTAP_REQUEST_ROLLBACK = 3;
inline constexpr uint32_t OTAP_REQUEST_UPDATE_FINISHED = 4;
inline constexpr uint32_t OTAP_REQUEST_ROLLBACK_FINISHED = 5;
inline constexpr uint32_t OTAP_REQUEST_ACTIVATION_DEFERRED = 6;
inline constexpr uint32_t OTAP_REQUEST_ROLLBACK_DEFERRED = 7;
// Statuses.
inline constexpr uint32_t OTAP_UPDATE_GOOD = 0;
inline constexpr uint32_t OTAP_UPDATE_INITIAL = 1;
inline constexpr uint32_t OTAP_UPDATE_STEP_FAILED = 3;
inline constexpr uint32_t OTAP_UPDATE_TRIAL_FAILED = 6;
// Resume points.
inline constexpr uint32_t OTAP_RESUME_BACKUP = 1;
inline constexpr uint32_t OTAP_RESUME_DB_UPDATE = 2;
inline constexpr uint32_t OTAP_RESUME_DB_ROLLBACK = 3;
inline constexpr uint32_t OTAP_RESUME_IDLE = 4;
inline constexpr uint32_t OTAP_RESUME_OVERLAY_UPDATED = 5;
inline constexpr uint32_t OTAP_RESUME_OVERLAY_ROLLED_BACK = 6;

struct OTAP_UpdateRecord {
    uint32_t request;
    uint32_t sufi;
    uint32_t status;
    uint32_t installed;  // SUFI now installed
    uint32_t previous;   // SUFI installed before it
    uint8_t flag20;      // 1 by default, 0 when a request is stored
    uint8_t flag21;
    uint8_t forced;      // forced or deferred flag
    uint8_t unused;
    uint32_t resume;
};

extern "C" {
// {0, none, 1, none, none, 1, 1, 0, 0, 4}.
OTAP_UpdateRecord OTAP_UpdateRecordDefaults(void);
void OTAP_EncodeUpdateRecord(const OTAP_UpdateRecord* record, uint8_t out[OTAP_UPDATE_RECORD_BYTES]);
void OTAP_DecodeUpdateRecord(const uint8_t in[OTAP_UPDATE_RECORD_BYTES], OTAP_UpdateRecord* record);

// The record file: true when it was read (exactly 28 bytes); otherwise
// the defaults.
bool OTAP_ReadUpdateRecord(OTAP_UpdateRecord* record);
// Writes the whole record; true when it is stored.
bool OTAP_WriteUpdateRecord(const OTAP_UpdateRecord* record);

// The request part (the first 24 bytes; out's resume point is the stored
// one): whether the file was read.
bool OTAP_GetUpdateRequest(OTAP_UpdateRecord* out);
// Stores the request part with the stored resume point kept; refused
// (false) while the stored resume point is not 4 (idle).
bool OTAP_SetUpdateRequest(const OTAP_UpdateRecord* request);
// False without a record file; true when the switch trial word reports a
// failed trial; otherwise true for requests 1 (update) and 3 (rollback).
bool OTAP_IsUpdatePending(void);
// An update whose database update ended well but whose final record a
// restart lost: request 1 in good standing at resume point 2 with the
// switch trial word running. Only the final step starts the trial, after
// the database update, and the database update arms the word before it
// saves resume point 2, so the two together can mean nothing else.
bool OTAP_UpdateAwaitsFinalRecord(const OTAP_UpdateRecord* record);
// Deletes the backup files, the completed files "ru/c/" and, when asked,
// the transfer files "ru/t/".
void OTAP_DeleteUpdateFiles(bool transferFiles);
}
