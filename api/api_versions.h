// GET "system/v0/versions": the software, configuration and identity texts
// of the radio (and of the units attached to it) as a Versions payload.
// "PERS task".
#pragma once

#include <cstdint>

#include <pb.h>

#include "net/coap_server.h"

inline constexpr uint32_t API_FLASH_TEXT_BYTES = 32;  // 31 characters
inline constexpr uint32_t API_REGION_TEXT_REGION = 8;
inline constexpr uint32_t API_REGION_TEXT_OFFSET = 10;
inline constexpr uint32_t API_DB_TEXT_BYTES = 101;

struct API_EncodedPayload;

extern "C" {
// Creates "system/v0/versions" (GET).
void API_RegisterVersions(void);
COAP_Handler API_HandleVersions;
// The Versions payload; false (nothing allocated) while the node
// information is incomplete.
bool API_BuildVersions(API_EncodedPayload* out);
// Encode callback of Versions.entries.
bool API_EncodeVersionEntries(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

// ---- tests: forgets the resource.
void API_VersionsResetForTest(void);
}
