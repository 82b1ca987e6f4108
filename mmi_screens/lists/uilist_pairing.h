// The paired-entry list (kind 17) and the pairing record of the "PERS
// task": what the network or the peer last announced, the placeholder item
// of the pairing the radio holds, and the messages 0x1CEC and 0x2815 that
// report choices. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;

inline constexpr uint32_t UILIST_PAIRING_KEYS = 4;

struct UILIST_PairingRecord {
    uint8_t in_progress;
    uint8_t home;  // the announced pairing is the home one
    uint16_t value;
    uint16_t keys[UILIST_PAIRING_KEYS];  // key words 1..4
    uint8_t found;  // the key words match a row of table 0x128
};

extern "C" {
ListProvider* UILIST_NewPairedEntryList(void);
extern const UILIST_ProviderOps UILIST_PairedEntryOps;
// Kind 17 operation: 0x1CEC with 2, the item's value and the argument (the
// pairing value while a pairing is in progress).
void UILIST_ReportPairingChoice(ListProvider* p, uint8_t node, uint8_t sub, uint16_t argument);
// Kind 18 operation: the item's value becomes the pairing value, sent in
// 0x2815; no pairing is in progress any more.
void UILIST_ReportPairingValue(ListProvider* p, uint8_t node, uint8_t sub);
// 0x2C35: stores the announcement and answers 0x1CEC (1 while a pairing is
// in progress, else 3).
void UILIST_OnPairingAnnounced(const OS_Message* msg);
// 0x1CED with 1: the current channel becomes the pairing value, sent in
// 0x2815; a pairing is in progress.
void UILIST_OnPairingStart(const OS_Message* msg);

const UILIST_PairingRecord* UILIST_GetPairingRecord(void);
void UILIST_PairingResetForTest(void);
}
