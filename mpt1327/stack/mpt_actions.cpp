// Stand-in until the MPT1327 received-message actions are built: the recording actions (see the header).
#include "mpt1327/stack/mpt_actions.h"

#include "system/util_standin_log.h"

extern "C" {

const MPT_KindDescriptor* MPT_OnControlSystemCodeword(void) {
    STANDIN_Call("MPT_OnControlSystemCodeword", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnGoToChannel(void) {
    STANDIN_Call("MPT_OnGoToChannel", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnShortDataHeader(void) {
    STANDIN_Call("MPT_OnShortDataHeader", nullptr, MPT_GetMessageKind());
    return &MPT_CodewordDescriptors[44];
}

const MPT_KindDescriptor* MPT_OnAloha(void) {
    STANDIN_Call("MPT_OnAloha", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAcknowledge(void) {
    STANDIN_Call("MPT_OnAcknowledge", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhoy(void) {
    STANDIN_Call("MPT_OnAhoy", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyx(void) {
    STANDIN_Call("MPT_OnAhyx", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyp(void) {
    STANDIN_Call("MPT_OnAhyp", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyq(void) {
    STANDIN_Call("MPT_OnAhyq", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyc(void) {
    STANDIN_Call("MPT_OnAhyc", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyi(void) {
    STANDIN_Call("MPT_OnAhyi", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnMark(void) {
    STANDIN_Call("MPT_OnMark", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnMaint(void) {
    STANDIN_Call("MPT_OnMaint", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_NoAction(void) {
    STANDIN_Call("MPT_NoAction", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastAnnounce(void) {
    STANDIN_Call("MPT_OnBcastAnnounce", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastWithdraw(void) {
    STANDIN_Call("MPT_OnBcastWithdraw", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastCallParams(void) {
    STANDIN_Call("MPT_OnBcastCallParams", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastRegParams(void) {
    STANDIN_Call("MPT_OnBcastRegParams", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastAdjacentSite(void) {
    STANDIN_Call("MPT_OnBcastAdjacentSite", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastVoteNow(void) {
    STANDIN_Call("MPT_OnBcastVoteNow", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastChannelOffer(void) {
    STANDIN_Call("MPT_OnBcastChannelOffer", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastLevels(void) {
    STANDIN_Call("MPT_OnBcastLevels", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnExtendedHeader(void) {
    STANDIN_Call("MPT_OnExtendedHeader", nullptr, MPT_GetMessageKind());
    return &MPT_CodewordDescriptors[29];
}

const MPT_KindDescriptor* MPT_OnExtendedData(void) {
    STANDIN_Call("MPT_OnExtendedData", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnShortDataCodeword(void) {
    STANDIN_Call("MPT_OnShortDataCodeword", nullptr, MPT_GetMessageKind());
    return &MPT_CodewordDescriptors[44];
}

const MPT_KindDescriptor* MPT_OnShortDigitCodeword(void) {
    STANDIN_Call("MPT_OnShortDigitCodeword", nullptr, MPT_GetMessageKind());
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnDigitCodeword(void) {
    STANDIN_Call("MPT_OnDigitCodeword", nullptr, MPT_GetMessageKind());
    return nullptr;
}

void MPT_CheckSystemCode(uint16_t code) { (void)code; }
void MPT_CheckChannelLowBits(void) {}
void MPT_CheckAppendedComplete(void) {}
void MPT_StoreShortDataSegment(void) {}
void MPT_ClearShortDataState(void) {}
void MPT_ResetActions(void) {}
}
