// Database update of a release: the database patches of an update file
// that apply to this radio, one after the other. Before the first patch the
// settings items flagged for reset are reset and item 31 is set to 1.
// "FS_CLIENT task".
#pragma once

#include <cstdint>

// Results.
inline constexpr uint32_t OTAP_DBUPDATE_OK = 0;
inline constexpr uint32_t OTAP_DBUPDATE_CHALLENGE = 25;
inline constexpr uint32_t OTAP_DBUPDATE_NO_LIST = 128;
inline constexpr uint32_t OTAP_DBUPDATE_NO_FILE = 129;
inline constexpr uint32_t OTAP_DBUPDATE_NO_PATCH = 131;
inline constexpr uint32_t OTAP_DBUPDATE_BAD_FORMAT = 133;
inline constexpr uint32_t OTAP_DBUPDATE_BAD_ANSWER = 135;
// The patch-list format of database patch files.
inline constexpr uint32_t OTAP_DBPATCH_FORMAT = 1;

typedef void OTAP_DbUpdateCompletion(uint32_t result);

extern "C" {
// Starts the update of the file's patches for this platform: 0 when
// started (the completion follows), 128 (no patch list) or 131 (no patch
// for this radio) at once, the settings untouched. An update already
// running is a fatal stop.
uint32_t OTAP_DbUpdateFromFile(const char* path, OTAP_DbUpdateCompletion* completion);
void OTAP_DbUpdateResetForTest(void);
}
