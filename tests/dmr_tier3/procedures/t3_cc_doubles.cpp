#include "tests/dmr_tier3/procedures/t3_cc_doubles.h"

#include "dmr_tier3/procedures/t3_deps.h"

namespace cctest {
Doubles& D() {
    static Doubles d;
    return d;
}
void Reset() { D() = Doubles{}; }
}  // namespace cctest

using cctest::D;

namespace {
void Rec(const char* name, uint32_t a = 0, uint32_t b = 0) { D().calls.push_back({name, a, b}); }
}  // namespace

#define WEAK __attribute__((weak))

extern "C" {
WEAK uint8_t T3_GetGatewayKind1Allowed(void) { return D().kind1Allowed; }
WEAK uint8_t T3_GetVerifyNetwork(void) { return D().verify; }
WEAK uint8_t T3_GetLocationTemplateFlag(void) { return D().locationFlag; }
WEAK void T3_GetLocationTemplate(uint8_t* out52) {
    for (uint8_t i = 0; i < 52; ++i) out52[i] = static_cast<uint8_t>(0x40 + i);
}
WEAK bool T3_AuthVerify(uint32_t challenge, uint32_t answer) {
    return cctest::Doubles::Response(challenge) == answer;
}
WEAK void TRK_CheckHandOff(uint16_t value) { Rec("TRK_CheckHandOff", value); }
WEAK void TRK_AddChannelList8(uint8_t flag, uint16_t channelWord) { Rec("TRK_AddChannelList8", flag, channelWord); }
WEAK void TRK_SetAlohaOption(bool on) { Rec("TRK_SetAlohaOption", on); }
WEAK void TRK_SetMoveOption(bool on) { Rec("TRK_SetMoveOption", on); }
WEAK void TRK_PostAcqEvent(uint32_t event, uint16_t channelWord, uint32_t) {
    Rec("TRK_PostAcqEvent", event, channelWord);
}
WEAK void TRK_PostSampleResult(const uint8_t* r) {
    Rec("TRK_PostSampleResult", static_cast<uint32_t>(r[0] << 8 | r[1]),
        static_cast<uint32_t>(r[2] << 24 | r[3] << 16 | r[4] << 8 | r[5]));
}
WEAK void TRK_AddAdjacentSite(uint16_t channel, uint16_t systemCode, uint8_t level, uint8_t quality) {
    Rec("TRK_AddAdjacentSite", static_cast<uint32_t>(channel) << 16 | systemCode,
        static_cast<uint32_t>(level) << 8 | quality);
}
WEAK void TRK_AddAdjacentSiteNoQuality(uint16_t channel, uint16_t systemCode, uint8_t level) {
    Rec("TRK_AddAdjacentSiteNoQuality", static_cast<uint32_t>(channel) << 16 | systemCode, level);
}
WEAK void TRK_ClearRegisteredSystem(void) { Rec("TRK_ClearRegisteredSystem"); }
WEAK uint16_t TRK_GetTunedChannel(void) { return D().tunedChannel; }
WEAK void TRK_NotifyLinkState(uint32_t state) { Rec("TRK_NotifyLinkState", state); }
WEAK void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done) {
    Rec("TRK_NotifyLocationRequest", length);
    std::memcpy(D().locationRequest, request, length < 21 ? length : 21);
    D().locationDone = done;
}
WEAK void DMR_SetLocationReportDone(uint8_t flag) { Rec("DMR_SetLocationReportDone", flag); }
WEAK void T3_RestartBackgroundHuntTimer(void) { Rec("T3_RestartBackgroundHuntTimer"); }

WEAK void T3_RaOnAloha(const T3_DecodedPdu*, uint16_t peer) { Rec("T3_RaOnAloha", peer); }
WEAK void T3_RaSetBackoff(uint8_t backoff) { Rec("T3_RaSetBackoff", backoff); }
WEAK uint8_t T3_RaResponseFrames(void) { return D().responseFrames; }
WEAK void T3_RaOnSlot(void) { Rec("T3_RaOnSlot"); }
WEAK uint8_t T3_TrunkAddressCheck(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t) { return 0; }
WEAK void T3_SetRegistrationPermitted(uint8_t flag) { Rec("T3_SetRegistrationPermitted", flag); }
WEAK void T3_RegistrationAbortOnLeave(void) { Rec("T3_RegistrationAbortOnLeave"); }
WEAK void T3_OnRegistrationPdu(const T3_DecodedPdu* pdu) {
    Rec("T3_OnRegistrationPdu", pdu != nullptr ? pdu->messageId : 0);
}
WEAK void T3_SetSlotUse(uint16_t flags, uint32_t value) { Rec("T3_SetSlotUse", flags, value); }
}
