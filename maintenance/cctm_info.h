// Test console commands of the "PERS task" that read identities and build
// information, change the console's own port speed, run a configured key
// function, list the connected devices and print the last reception record
// (kept here from the reception reports 0x0C37).
// "PERS task" (the speed change's timer posts its answer from timer context).
#pragma once

#include <cstdint>

#include "system/sidata.h"

struct OS_Message;

// Reported: no timer for the speed change's answer (the console then stays
// busy). Fatal stop: the identifier words would not lock.
inline constexpr uint32_t CCTM_ERR_SPEED_TIMER = 3311;
inline constexpr uint32_t CCTM_FATAL_OTP_LOCK = 3312;

inline constexpr uint32_t CCTM_SPEED_SETTLE_MS = 500;

// The last reception record: three numbers and two texts.
struct CCTM_ReceptionRecord {
    uint32_t first;
    uint32_t second;
    uint32_t third;
    char text12[13];
    char text2[3];
};

// Offsets in the 72-byte reception report 0x0C37 (big-endian): the three
// number fields, the 12-character and the 2-character text.
inline constexpr uint32_t CCTM_REPORT_THIRD_AT = 16;
inline constexpr uint32_t CCTM_REPORT_SECOND_AT = 20;
inline constexpr uint32_t CCTM_REPORT_FIRST_AT = 24;
inline constexpr uint32_t CCTM_REPORT_TEXT12_AT = 30;
inline constexpr uint32_t CCTM_REPORT_TEXT2_AT = 56;
inline constexpr uint32_t CCTM_REPORT_BYTES = 72;

extern "C" {
// Command handlers (request, reply body), by internal id.
void CCTM_ConsoleSpeed(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 2
void CCTM_FactorySerial(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 39
void CCTM_RadioSerial(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 40
void CCTM_IdentityText(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 41
void CCTM_FirmwareVersion(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 42
void CCTM_AirInterface(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 50
void CCTM_Zero(const SICCTM_Request* request, SICCTM_ReplyBody* reply);               // 51
void CCTM_Refused(const SICCTM_Request* request, SICCTM_ReplyBody* reply);            // 52
void CCTM_BoardInfo(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 53
void CCTM_FlashPendingStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 54
void CCTM_UniqueId(const SICCTM_Request* request, SICCTM_ReplyBody* reply);           // 57
void CCTM_UniqueIdLock(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 58
void CCTM_LastReception(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 174
void CCTM_KeyFunction(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 184
void CCTM_DeviceList(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 200, 271

// Message 0x0C37 in test mode: stored as the last reception record.
void CCTM_OnReceptionReport(OS_Message* msg);
// The name the "PERS task" host first knew it by.
void SICCTM_OnTxTest0C37(OS_Message* msg);  // = CCTM_OnReceptionReport

const CCTM_ReceptionRecord* CCTM_GetReceptionRecordForTest(void);
void CCTM_InfoResetForTest(void);
}
