// The numbering plans of trunked dialling: the conversion rules that turn
// the digit groups of a dialled number into a trunked address of the
// network's plan (fleet numbering 0x01, prefix-table numbering 0x08,
// prefix and ident 0x20, 24-bit fleet numbering 0x40, numeric 0x80), with
// the permission fields and ident-range checks of the current network,
// and the memory of the last emergency call.
//
// The rules are number-row handlers of the dial grammar: the cursor stands
// on the element's first digit code and length is its digit count; they
// write the dial parser's working request and return its verdict. They
// leave the cursor where it is (the element parser moves it past the
// element). A trusted pass skips the permission fields, a pass without
// range checks the ident limits. "PERS task".
#pragma once

#include <cstdint>

#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_strings.h"

// The last emergency call as its poster hands it over (16 bytes).
struct TRKAPP_EmergencyCallRecord {
    uint32_t format;
    uint16_t prefix;
    uint16_t ident;  // 0: forget the last emergency call
    uint8_t group;
    uint8_t pad9;
    uint16_t valueA;
    uint16_t valueB;
    uint8_t pad14[2];
};
static_assert(sizeof(TRKAPP_EmergencyCallRecord) == 16);

extern "C" {
// ---- plan 0x01 (also plan 0x08 for the short forms)
// Two digits 20..89 with two-digit individual numbers on, three 200..899
// with them off (three digits while they are on: {0, 0}).
TRKAPP_DialResult TRKAPP_PlanIndividualShort(const uint8_t** cursor, uint8_t length);
// Two digits 90..99 or three 900..998 by the two-digit group switch.
TRKAPP_DialResult TRKAPP_PlanGroupShort(const uint8_t** cursor, uint8_t length);
// Fleet 2001..6050 and member, 6 or 7 digits, or after a prefix 200..327,
// 9 or 10 digits.
TRKAPP_DialResult TRKAPP_PlanFleetFull(const uint8_t** cursor, uint8_t length);
// 2N MMM or 9N MMM: member MMM of the fleet table entry N (N + 10).
TRKAPP_DialResult TRKAPP_PlanFleetIndex(const uint8_t** cursor, uint8_t length);

// ---- plan 0x08
// Class digit, 0..3 prefix digits by the numbering scheme, four digits.
TRKAPP_DialResult TRKAPP_PlanPrefixNumber(const uint8_t** cursor, uint8_t length);
// Four digits: in short-form mode 1 a number in the own prefix, in mode 2
// the expanded short number parsed as a whole number; other modes {0, 0}.
TRKAPP_DialResult TRKAPP_PlanPrefixFourDigit(const uint8_t** cursor, uint8_t length);

// ---- plan 0x20: ident 0001..8100 (4 digits) or prefix 000..127 and ident (7)
TRKAPP_DialResult TRKAPP_PlanIdentNumber(const uint8_t** cursor, uint8_t length);

// ---- plan 0x40: member (3), fleet and member (5), prefix + 296, fleet and
// member (8); special idents 100..109 (3, or 6 after a prefix)
TRKAPP_DialResult TRKAPP_PlanFleet24Individual(const uint8_t** cursor, uint8_t length);
TRKAPP_DialResult TRKAPP_PlanFleet24Group(const uint8_t** cursor, uint8_t length);
TRKAPP_DialResult TRKAPP_PlanFleet24Special(const uint8_t** cursor, uint8_t length);

// ---- plan 0x80: 1..8 digits, 1..16776415
TRKAPP_DialResult TRKAPP_PlanNumeric(const uint8_t** cursor, uint8_t length);

// ---- plans 0x40 and 0x80: 6..46 digits beginning 01 (public network) or
// 02 (private exchange); others {0, 0}
TRKAPP_DialResult TRKAPP_PlanLongNumber(const uint8_t** cursor, uint32_t length);

// ---- the last emergency call
// Any task: hands the record to the "PERS task", which stores it and runs
// the emergency update.
void TRKAPP_PostLastEmergencyCall(const TRKAPP_EmergencyCallRecord* record);
// "PERS task": the poster's handler (ident 0 forgets the call).
void TRKAPP_StoreLastEmergencyCall(const TRKAPP_EmergencyCallRecord* record);
// The network's configured emergency target becomes the last call.
void TRKAPP_LoadConfiguredEmergencyCall(void);
// Zeroes the request, then copies the remembered call in (when set).
void TRKAPP_FillFromLastEmergencyCall(TRKAPP_CallRequest* request);
bool TRKAPP_HasLastEmergencyCall(void);

// ---- tests
void TRKAPP_PlansResetForTest(void);
}
