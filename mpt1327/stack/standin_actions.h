// Stand-in until the MPT1327 received-message actions are built: each action records its call in the stand-in log and returns the follower that is fixed by the kind table (else none).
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
}
