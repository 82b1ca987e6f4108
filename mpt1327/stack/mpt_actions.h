// The MPT1327 received-message actions: run by the codeword decoder after a
// classified codeword's fields are extracted. They keep the ALOHA frame and
// slot bookkeeping, compare addresses, check the system identity and the
// channel, hand broadcast information to the trunking core and assemble
// multi-codeword messages (digit strings, extended data, short data). Each
// returns the descriptor for the next codeword of the same message, or null.
// Everything runs in the "MPT task".
#pragma once

#include "mpt1327/stack/mpt_kinds.h"

extern "C" {
const MPT_KindDescriptor* MPT_OnControlSystemCodeword(void);
const MPT_KindDescriptor* MPT_OnGoToChannel(void);
const MPT_KindDescriptor* MPT_OnShortDataHeader(void);  // the short-data codeword descriptor
const MPT_KindDescriptor* MPT_OnAloha(void);
const MPT_KindDescriptor* MPT_OnAcknowledge(void);
const MPT_KindDescriptor* MPT_OnAhoy(void);
const MPT_KindDescriptor* MPT_OnAhyx(void);
const MPT_KindDescriptor* MPT_OnAhyp(void);
const MPT_KindDescriptor* MPT_OnAhyq(void);
const MPT_KindDescriptor* MPT_OnAhyc(void);
const MPT_KindDescriptor* MPT_OnAhyi(void);
const MPT_KindDescriptor* MPT_OnMark(void);
const MPT_KindDescriptor* MPT_OnMaint(void);
const MPT_KindDescriptor* MPT_NoAction(void);
const MPT_KindDescriptor* MPT_OnBcastAnnounce(void);
const MPT_KindDescriptor* MPT_OnBcastWithdraw(void);
const MPT_KindDescriptor* MPT_OnBcastCallParams(void);
const MPT_KindDescriptor* MPT_OnBcastRegParams(void);
const MPT_KindDescriptor* MPT_OnBcastAdjacentSite(void);
const MPT_KindDescriptor* MPT_OnBcastVoteNow(void);
const MPT_KindDescriptor* MPT_OnBcastChannelOffer(void);
const MPT_KindDescriptor* MPT_OnBcastLevels(void);
const MPT_KindDescriptor* MPT_OnExtendedHeader(void);  // the extended-data descriptor
const MPT_KindDescriptor* MPT_OnExtendedData(void);
const MPT_KindDescriptor* MPT_OnShortDataCodeword(void);  // the short-data codeword descriptor
const MPT_KindDescriptor* MPT_OnShortDigitCodeword(void);
const MPT_KindDescriptor* MPT_OnDigitCodeword(void);

// Checks shared by the actions.
void MPT_CheckSystemCode(uint16_t code);
void MPT_CheckChannelLowBits(void);
// Run by the dispatcher on the control channel while appended codewords are expected.
void MPT_CheckAppendedComplete(void);
// Appends the completed segment's bits to the reassembly buffer.
void MPT_StoreShortDataSegment(void);
// Clears the short-data reception state and flags (not the reception record
// of the last sender and sequence).
void MPT_ClearShortDataState(void);
// Row 1 of the module reset table: the 6-byte short-data reception record.
void MPT_ResetActions(void);
}
