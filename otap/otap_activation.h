// Activation and rollback of a release: the stored request that hands the
// switch to the next start, external access handed back to the application
// side, the database backup files of the four configuration databases and
// their restore, and the overlay switch and revert on the flash bank pairs.
// "FS_CLIENT task" unless said otherwise.
#pragma once

#include <cstdint>

// Database backup table: database and the restore's wipe-first flag, in
// this order.
inline constexpr uint32_t OTAP_BACKUP_ROWS = 4;
inline constexpr uint8_t OTAP_BACKUP_DATABASES[OTAP_BACKUP_ROWS] = {3, 0, 1, 2};
inline constexpr bool OTAP_BACKUP_WIPE_FIRST[OTAP_BACKUP_ROWS] = {false, false, true, true};
// The settings item set to 1 before a database restore.
inline constexpr uint32_t OTAP_ITEM_RESTORE_MARK = 31;

// Overlay switch and revert results.
inline constexpr uint32_t OTAP_OVERLAY_NOTHING = 0;
inline constexpr uint32_t OTAP_OVERLAY_SWITCHED = 1;
inline constexpr uint32_t OTAP_OVERLAY_FAILED = 2;

typedef void OTAP_DbJobCallback(bool ok);

extern "C" {
// Stores request 3 (rollback) or 1 (update) for the SUFI with status 1, the
// flags at 20 and 21 cleared and the forced flag; once stored, logs it and
// hands external access back (OTAP_PostExternalAccess). False when the
// record refuses the request (an update or rollback is under way). Any task
// but the "FILESYSTEM task"; the record is written before it returns.
bool OTAP_RequestActivation(bool rollback, uint8_t forced, uint32_t sufi);
// Any task: posts to the "FS_CLIENT task" a call that clears the external-
// access inhibit flag and tells the application side (SIG_NotifyExternalAccess).
void OTAP_PostExternalAccess(void);

// All four backup files "ru/b/%02X" exist.
bool OTAP_HaveDbBackup(void);
// Saves the four databases into "ru/b/%02X" in table order (the old files
// removed first); false when not started. callback(ok) follows in the
// "FS_CLIENT task"; a failure removes every backup file. A backup or
// restore already running is a fatal stop.
bool OTAP_StartDbBackup(OTAP_DbJobCallback* callback);
// Refused (false) unless all four backup files exist. Resets the flagged
// settings items and sets item 31, then restores the databases in table
// order, each with its wipe-first flag; callback(ok) in the "FS_CLIENT task".
bool OTAP_StartDbRestore(OTAP_DbJobCallback* callback);

// The overlay switch of the SUFI's component files for this platform: the
// S-Flash pair (marker 1) for area-0 files, the P-Flash pair (marker 0) for
// area 1 and 2 files; 0 nothing switched, 1 switched, 2 failure.
uint32_t OTAP_OverlaySwitch(uint32_t sufi);
// Back to the backup copies of both pairs where they hold one: 0, 1 or 2.
uint32_t OTAP_OverlayRevert(void);

// "PERS task", at a start in the pending-activation mode: unless the OTAP
// start is blocked or the record cannot be read, a running switch trial
// (word 2..31) hands external access back; otherwise request 1 or 3, or an
// armed word, starts the update sequencer in the "FS_CLIENT task" with
// external access inhibited (handed back when the sequencer does not start).
void OTAP_CheckPendingSwitch(void);
// For the application side: false while the OTAP start is blocked, else
// OTAP_IsUpdatePending.
bool OTAP_IsSwitchPending(void);
// The start-up's name for OTAP_IsSwitchPending.
bool OTAP_IsActivationPending(void);
// The start-up code of the mode the radio starts in: code 8 (the pending-
// activation start) runs OTAP_CheckPendingSwitch; any other code does
// nothing (a running trial must not be cut short by a restart there).
void OTAP_NotifyStartupCode(uint32_t code);

// ---- activation and rollback decisions ("FS_CLIENT task")

// Response codes of OTAP_ACTIVATE_RESPONSE and OTAP_ROLLBACK_RESPONSE.
inline constexpr uint32_t OTAP_RESPONSE_NOT_STORED = 1;
inline constexpr uint32_t OTAP_RESPONSE_CONTENT = 2;
inline constexpr uint32_t OTAP_RESPONSE_PREPATCH_OR_NO_BACKUP = 3;
inline constexpr uint32_t OTAP_RESPONSE_SYSTEM_CHECK = 4;
inline constexpr uint32_t OTAP_RESPONSE_MISMATCH_OR_NOT_ACTIVE = 5;
inline constexpr uint32_t OTAP_RESPONSE_ROLLED_BACK = 7;
inline constexpr uint32_t OTAP_RESPONSE_PENDING = 8;
// Results of OTAP_CheckActivation.
inline constexpr uint32_t OTAP_CHECK_OK = 0;
inline constexpr uint32_t OTAP_CHECK_CONTENT = 1;
inline constexpr uint32_t OTAP_CHECK_SYSTEM = 2;
inline constexpr uint32_t OTAP_CHECK_DONE = 3;
inline constexpr uint32_t OTAP_CHECK_MISMATCH = 4;
inline constexpr uint32_t OTAP_CHECK_NOT_READY = 5;
inline constexpr uint32_t OTAP_CHECK_PREPATCH = 6;
// Messages to the "PERS task".
inline constexpr uint16_t OTAP_MSG_ACTIVATION_STATE = 0x1D13;
inline constexpr uint32_t OTAP_ACTIVATION_STATE_BYTES = 16;

struct OTAP_UpdateRecord;

// The first matching reason against activating sufi with the record and the
// current manifest: 3 done already, 4 not the manifest, 1 or 2 the manifest
// verification, then the scheduler's state (5 not ready, 4 unknown, 6
// failed, 0 complete).
uint32_t OTAP_CheckActivation(const OTAP_UpdateRecord* record, uint32_t manifest, uint32_t sufi);
// An activation asked for by bearer id with type: the answer is queued
// (true), or held for a "not ready" answer (false).
bool OTAP_DecideActivation(uint32_t sufi, uint32_t manifest, uint32_t bearerId, uint32_t type);
void OTAP_DecideRollback(uint32_t sufi, uint32_t bearerId, uint32_t type);
// Stores {sufi, code} in settings item 33 and, once stored, sends it to the
// server in a datagram of the type (13 or 14); dropped while another is in
// flight.
void OTAP_QueueResponse(uint32_t code, uint32_t sufi, uint8_t datagramType);
// Tells the application side the activation state (0x1D13; before it the
// update notice 0x1D15 of a finished request not yet reported).
void OTAP_NotifyActivationState(uint8_t prompt);

void OTAP_ActivationResetForTest(void);
}
