// Stand-in while the Tier III modules being built beside the protocol
// operations land (site parameters, authentication, PDU transmission and
// intake, registration, the trunking core's Tier III entries): weak
// definitions that the real ones replace at link time. Predicates answer
// false, getters 0, the self-tests pass; nothing is recorded.
#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/procedures/t3_deps.h"
#include "dmr_tier3/procedures/t3_ops_links.h"
#include "dmr_tier3/procedures/t3_registration.h"

// A weak definition gives way to an ordinary one of the same name without a duplicate-symbol
// error, and serves only when no ordinary one is linked. Each stub therefore needs exactly the
// name and linkage of the function it holds the place of.
#define T3_PENDING __attribute__((weak))

extern "C" {
// These three are declared here and defined weakly further down. With C linkage the symbol name
// carries no types, so the linker would not notice if a replacement's signature differed from this
// one.
uint8_t T3_GetRegistrationAccessTime(void);
uint8_t T3_GetNormalTryCount(void);
uint8_t T3_GetEmergencyTryCount(void);

// PDU transmission and intake.
T3_PENDING void T3_L2ReceiveHandler(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t,
                                    const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t*) {
    // The chain is released although nothing in it is read, since otherwise the buffers of each
    // received PDU would stay allocated. The output byte is left unwritten.
    UTIL_PbufFree(chain);
}
T3_PENDING void T3_OpEnableCcProcedures(void) {}
T3_PENDING void T3_OpDisableCcProcedures(void) {}
T3_PENDING void T3_PduIoReset(void) {}
T3_PENDING void T3_SubmitPduSend(uint16_t peer, uint32_t, uint8_t, const uint8_t*, uint8_t, const uint32_t*,
                                 uint32_t, T3_PduSendDoneFn* done) {
    // Nothing is sent, but the completion still runs, before this function returns, so a caller
    // waiting for it is not left hanging. It gets its own peer value back first and 2 last.
    if (done != nullptr) done(peer, 0, 0, 2);
}
// Registration.
T3_PENDING void T3_ClearRefusedSites(void) {}
// No state backs this answer, so it stays false even after T3_OpStartRegistration has called its
// completion.
T3_PENDING bool T3_IsRegistered(void) { return false; }
T3_PENDING bool T3_IsRegistrationPermitted(void) { return false; }
T3_PENDING bool T3_IsSiteRefused(uint16_t) { return false; }
T3_PENDING void T3_OnRegistrationPdu(const T3_DecodedPdu*) {}
T3_PENDING void T3_OpAbortRegistration(void) {}
T3_PENDING void T3_OpStartRegistration(uint32_t, uint32_t, TRK_RegistrationDoneCallback* done) {
    // Completes inside the call with 2 and 0, so the caller's state must be ready for the
    // completion before it starts a registration.
    if (done != nullptr) done(2, 0);
}
T3_PENDING void T3_RegistrationAbortOnLeave(void) {}
T3_PENDING void T3_RegistrationInit(void) {}
T3_PENDING void T3_RegistrationStop(void) {}
T3_PENDING void T3_SetRegistrationPermitted(uint8_t) {}
// Site parameters and authentication.
T3_PENDING bool T3_AuthSelfTest(void) { return true; }
// Both self-tests report success without computing anything, while T3_AuthVerify rejects every
// pair of values.
T3_PENDING bool T3_Sha1SelfTest(void) { return true; }
T3_PENDING bool T3_AuthVerify(uint32_t, uint32_t) { return false; }
T3_PENDING uint8_t T3_ChannelFlags(uint16_t) { return 0; }
T3_PENDING uint16_t T3_ChannelWord(uint16_t) { return 0; }
T3_PENDING uint8_t T3_GetEmergencyTryCount(void) { return 0; }
T3_PENDING uint8_t T3_GetNormalTryCount(void) { return 0; }
T3_PENDING uint8_t T3_GetRegistrationAccessTime(void) { return 0; }
T3_PENDING uint8_t T3_GetGatewayKind1Allowed(void) { return 0; }
T3_PENDING uint8_t T3_GetVerifyNetwork(void) { return 0; }
T3_PENDING uint8_t T3_GetLocationTemplateFlag(void) { return 0; }
// The caller's buffer is left untouched, so it still holds whatever was there before the call.
T3_PENDING void T3_GetLocationTemplate(uint8_t*) {}
T3_PENDING bool T3_IsKnownNetwork(uint16_t) { return false; }
T3_PENDING bool T3_IsSiteListed(uint16_t) { return false; }
T3_PENDING uint8_t T3_NetworkPriority(uint16_t) { return 0; }
T3_PENDING uint32_t T3_SiteValue(uint16_t) { return 0; }
T3_PENDING void T3_UnloadSiteParameters(void) {}
// Trunking core.
T3_PENDING void TRK_AddAdjacentSite(uint16_t, uint16_t, uint8_t, uint8_t) {}
T3_PENDING void TRK_AddAdjacentSiteNoQuality(uint16_t, uint16_t, uint8_t) {}
T3_PENDING void TRK_AddChannelList8(uint8_t, uint16_t) {}
T3_PENDING void TRK_CheckHandOff(uint16_t) {}
T3_PENDING void TRK_ClearCallRecord(void) {}
T3_PENDING void TRK_ClearHandOff(void) {}
T3_PENDING void TRK_ClearRegisteredSystem(void) {}
// Points to a string literal: never null, valid for the whole run, and not to be freed or written.
T3_PENDING const char* TRK_GetChannelLevelText(void) { return ""; }
T3_PENDING uint32_t TRK_GetResponseCount(uint32_t) { return 0; }
T3_PENDING uint32_t TRK_GetStopResult(void) { return 0; }
T3_PENDING uint16_t TRK_GetTunedChannel(void) { return 0; }
T3_PENDING bool TRK_IsNetFlag58Set(void) { return false; }
T3_PENDING void TRK_NoteCallChannel(void) {}
T3_PENDING void TRK_NoteLinkCode(uint32_t) {}
T3_PENDING void TRK_NoteLinkFlag(uint32_t) {}
T3_PENDING void TRK_NotifyLinkState(uint32_t) {}
// Unlike the PDU send and the registration start, this drops the completion without calling it, so
// the request stays open. The ordinary definition in standin_t3_location_request.cpp takes over
// when both are linked.
T3_PENDING void TRK_NotifyLocationRequest(const uint8_t*, uint32_t, T3_LocationDoneFn*) {}
T3_PENDING void TRK_NotifyProtocolRunning(void) {}
T3_PENDING void TRK_PostAcqEvent(uint32_t, uint16_t, uint32_t) {}
T3_PENDING void TRK_PostSampleResult(const uint8_t*) {}
T3_PENDING void TRK_SendSystemCheck(void) {}
T3_PENDING void TRK_SetAlohaOption(bool) {}
T3_PENDING void TRK_SetMoveOption(bool) {}
// Start and stop keep no state here, so their order has no effect.
T3_PENDING void TRK_StartBackgroundHunt(void) {}
T3_PENDING void TRK_StopBackgroundHunt(uint8_t) {}
// DMR data services.
T3_PENDING void DMR_SetLocationReportDone(uint8_t) {}
}
