// The update sequencer: carries a stored update or rollback request out
// across restarts. It backs up the four databases, switches the flash bank
// pairs, replays the database update and, on a failure, reverts the pairs
// and restores the databases. Its progress is the update record's resume
// point, so each start continues where the last one stood; each run ends by
// handing external access back to the application side (which restarts the
// radio). The application side sees a running sequence through the update
// notice 0x1D15 with a short text from the file "ru/u/string".
// "FS_CLIENT task".
#pragma once

#include <cstdint>

// The update notice (44 bytes with the message header) to the "PERS task".
inline constexpr uint16_t OTAP_MSG_UPDATE_NOTICE = 0x1D15;
inline constexpr uint32_t OTAP_UPDATE_NOTICE_BYTES = 44;
inline constexpr uint32_t OTAP_NOTICE_KIND_UPDATE = 0;
inline constexpr uint32_t OTAP_NOTICE_KIND_ROLLBACK = 1;

// The notice texts: database 2, table 0x5A, entries 0x210 (update) and
// 0x211 (rollback), at most 14 characters; the file keeps two 15-byte texts.
inline constexpr uint32_t OTAP_PARAM_NOTICE_TEXT = 0x025A00;
inline constexpr uint32_t OTAP_NOTICE_TEXT_UPDATE = 0x210;
inline constexpr uint32_t OTAP_NOTICE_TEXT_ROLLBACK = 0x211;
inline constexpr uint32_t OTAP_NOTICE_TEXT_BYTES = 15;
inline constexpr uint32_t OTAP_NOTICE_FILE_BYTES = 30;

inline constexpr uint32_t OTAP_SEQ_SUPERVISION_MS = 240000;
inline constexpr uint32_t OTAP_SEQ_HAND_BACK_MS = 1000;

// Machine states and events.
inline constexpr uint32_t OTAP_SEQ_IDLE = 0;
inline constexpr uint32_t OTAP_SEQ_DB_BACKUP = 1;
inline constexpr uint32_t OTAP_SEQ_OVERLAY_UPDATE = 2;
inline constexpr uint32_t OTAP_SEQ_DB_UPDATE = 3;
inline constexpr uint32_t OTAP_SEQ_UPDATE_DONE = 4;
inline constexpr uint32_t OTAP_SEQ_OVERLAY_ROLLBACK = 5;
inline constexpr uint32_t OTAP_SEQ_DB_ROLLBACK = 6;
inline constexpr uint32_t OTAP_SEQ_ROLLBACK_DONE = 7;
inline constexpr uint32_t OTAP_SEQ_FINAL = 8;
inline constexpr uint32_t OTAP_SEQ_EV_START_UPDATE = 0;
inline constexpr uint32_t OTAP_SEQ_EV_START_ROLLBACK = 1;
inline constexpr uint32_t OTAP_SEQ_EV_SUCCEEDED = 2;
inline constexpr uint32_t OTAP_SEQ_EV_FAILED = 3;
inline constexpr uint32_t OTAP_SEQ_EV_TIMEOUT = 4;
inline constexpr uint32_t OTAP_SEQ_EV_DB_ROLLBACK = 5;
inline constexpr uint32_t OTAP_SEQ_EV_OVERLAY_UPDATE = 6;

// Error reports.
inline constexpr uint32_t OTAP_ERR_SEQ_NO_RECORD = 604;
inline constexpr uint32_t OTAP_ERR_SEQ_LOADED_ROLLBACK = 681;
inline constexpr uint32_t OTAP_ERR_SEQ_UPDATE_RESUME = 689;
inline constexpr uint32_t OTAP_ERR_SEQ_ROLLBACK_RESUME = 712;
inline constexpr uint32_t OTAP_ERR_NOTICE_CREATE = 860;
inline constexpr uint32_t OTAP_ERR_NOTICE_WRITE1 = 866;
inline constexpr uint32_t OTAP_ERR_NOTICE_WRITE2 = 871;

extern "C" {
// Run once after start: reads the record and posts the first event of the
// stored request. False without a record file or with a resume point the
// request cannot continue from (reported); true otherwise, also when there
// is nothing to do.
bool OTAP_UpdateSequencerStart(void);
// The machine's state (OTAP_SEQ_IDLE before the first start).
uint32_t OTAP_UpdateSequencerState(void);
// Tests: a fresh start of the module (as after a restart).
void OTAP_UpdateSequencerResetForTest(void);
}
