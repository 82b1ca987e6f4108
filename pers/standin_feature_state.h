// Stand-in until the application's call record of the PERS-hosted services
// is built: none unless a test sets one.
#pragma once

#include <cstdint>

extern "C" {
// The application's call record of the PERS-hosted services; null: none.
const void* PERS_GetAppRecord(void);
void PERS_SetAppRecordForTest(const void* record);
}
