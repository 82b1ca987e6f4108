// The protocol-operations registry, the active protocol and the core-side
// wrappers of the 19 operations.
#include "trunking/core/trk_ops.h"

#include "dmr_tier3/procedures/t3_ops.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "system/syserr.h"

namespace {

// The protocol modules' variables, Tier III first; each holds the address
// of its module's table or null while the module offers none.
const TRK_ProtocolOps* const* const kRegistry[] = {&T3_ProtocolOps, &MPT_ProtocolOps};
constexpr uint32_t kRegistryCount = 2;
// The lookup loop runs to kRegistryCount, not to the array's own size, so a protocol added to the
// array without raising the count stops the build here instead of being silently skipped.
static_assert(sizeof(kRegistry) / sizeof(kRegistry[0]) == kRegistryCount);

// Reported when the stored protocol byte is neither known id; the byte itself goes along as the
// first detail word.
constexpr uint32_t kErrBadActiveProtocol = 299;

// Written by the starting side before the core runs, only read afterwards.
uint8_t g_active_protocol = 0;

// Shared lookup of the wrappers. The caller address is taken in the wrapper and passed down, so
// the report points at the code that called the wrapper and not at this helper. Null means the
// failure is already reported and the wrapper only has to return its default.
const TRK_ProtocolOps* OpsOrReport(uint8_t protocol, uint32_t code, uint32_t caller) {
    const TRK_ProtocolOps* ops = TRK_FindProtocolOps(protocol);
    if (ops == nullptr) SYSERR_Report(code, caller, 0, 0);
    return ops;
}

// The slot argument is a pointer to a member of the table that itself holds a function pointer, so
// one body serves slots 1 to 3. The pair is read only once a table is found, and must not be null
// then.
void SampleChannel(uint8_t protocol, const TRK_ChannelPair* pair, uint32_t code, uint32_t caller,
                   void (*TRK_ProtocolOps::*slot)(const TRK_ChannelPair*)) {
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, code, caller);
    if (ops == nullptr) return;
    // The slot receives this stack copy, which ends when the function returns. As the sampling
    // finishes later, the protocol has to take its own copy before it returns.
    const TRK_ChannelPair local = *pair;
    (ops->*slot)(&local);
}

// Body of the active protocol's wrappers without arguments. With an invalid stored byte there can
// be two reports: 299 from TRK_GetActiveProtocol, which then answers 0, and the wrapper's own code
// when no table carries id 0.
void ActiveNoArgs(uint32_t code, uint32_t caller, void (*TRK_ProtocolOps::*slot)(void)) {
    const TRK_ProtocolOps* ops = OpsOrReport(TRK_GetActiveProtocol(), code, caller);
    if (ops != nullptr) (ops->*slot)();
}

}  // namespace

// Stores the byte unchecked; a wrong value shows up only as a report at the next
// TRK_GetActiveProtocol.
void TRK_SetServiceKind(uint8_t protocol) { g_active_protocol = protocol; }

uint8_t TRK_GetActiveProtocol(void) {
    // One read into a local, so the value tested, returned and reported is the same.
    const uint8_t active = g_active_protocol;
    if (active == TRK_PROTOCOL_MPT1327 || active == TRK_PROTOCOL_DMR_TIER3) return active;
    SYSERR_Report(kErrBadActiveProtocol, SYSERR_CALLER(), active, 0);
    return 0;
}

// Each registry entry is the address of a module's variable, so the table pointer is fetched anew
// and may be null. Protocol 2, for example, matches a table whose word 0 is 0x02000000, since the
// shift by 24 leaves 2.
const TRK_ProtocolOps* TRK_FindProtocolOps(uint8_t protocol) {
    for (uint32_t i = 0; i < kRegistryCount; ++i) {
        const TRK_ProtocolOps* ops = *kRegistry[i];
        if (ops != nullptr && (ops->protocol_word >> 24) == protocol) return ops;
    }
    return nullptr;
}

void TRK_OpSampleChannelLevel(uint8_t protocol, const TRK_ChannelPair* pair) {
    SampleChannel(protocol, pair, 48, SYSERR_CALLER(), &TRK_ProtocolOps::sample_channel_level);
}

void TRK_OpSampleChannelSync(uint8_t protocol, const TRK_ChannelPair* pair) {
    SampleChannel(protocol, pair, 60, SYSERR_CALLER(), &TRK_ProtocolOps::sample_channel_sync);
}

void TRK_OpSampleChannelSystem(uint8_t protocol, const TRK_ChannelPair* pair) {
    SampleChannel(protocol, pair, 72, SYSERR_CALLER(), &TRK_ProtocolOps::sample_channel_system);
}

TRK_ChannelClass TRK_OpClassifyChannel(uint8_t protocol, uint16_t code) {
    TRK_ChannelClass result{};
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, 579, SYSERR_CALLER());
    if (ops != nullptr) result = ops->classify_channel(code);
    return result;
}

uint8_t TRK_OpChannelHasSlot(uint16_t code, uint8_t protocol) {
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, 466, SYSERR_CALLER());
    if (ops == nullptr) return 0;
    // The cast keeps the low byte: an answer of 0x100 would come out as 0, so a protocol has to
    // give its yes within bits 0 to 7.
    return static_cast<uint8_t>(ops->channel_has_slot(code));
}

uint32_t TRK_OpResponseTimeMs(uint32_t n, uint8_t protocol) {
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, 479, SYSERR_CALLER());
    // The slot takes the kind first and n second; kind 1 is fixed here, and the plain base time
    // has its own wrapper with kind 0.
    return ops == nullptr ? 0 : ops->response_time_ms(1, n);
}

uint32_t TRK_OpBaseResponseTimeMs(uint8_t protocol) {
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, 492, SYSERR_CALLER());
    return ops == nullptr ? 0 : ops->response_time_ms(0, 0);
}

uint32_t TRK_OpCompareChannels(uint32_t a, uint32_t b, uint8_t protocol) {
    const TRK_ProtocolOps* ops = OpsOrReport(protocol, 353, SYSERR_CALLER());
    // The default 0 is also the slot's answer for different systems, so without a table no two
    // codes count as the same.
    return ops == nullptr ? 0 : ops->compare_channels(a, b);
}

void TRK_OpOnStopRequested(void) {
    ActiveNoArgs(49, SYSERR_CALLER(), &TRK_ProtocolOps::on_stop_requested);
}

void TRK_OpSuspendBackgroundHunt(void) {
    ActiveNoArgs(59, SYSERR_CALLER(), &TRK_ProtocolOps::suspend_background_hunt);
}

void TRK_OpAbortRegistration(void) {
    ActiveNoArgs(90, SYSERR_CALLER(), &TRK_ProtocolOps::abort_registration);
}

void TRK_OpResumeBackgroundHunt(void) {
    ActiveNoArgs(69, SYSERR_CALLER(), &TRK_ProtocolOps::resume_background_hunt);
}

void TRK_OpEnableCcProcedures(void) {
    ActiveNoArgs(101, SYSERR_CALLER(), &TRK_ProtocolOps::enable_cc_procedures);
}

void TRK_OpDisableCcProcedures(void) {
    ActiveNoArgs(111, SYSERR_CALLER(), &TRK_ProtocolOps::disable_cc_procedures);
}

void TRK_OpSpare15(TRK_ChannelWord channel, uint32_t mode, uint32_t zero,
                   TRK_ChannelCheckCallback* callback) {
    const TRK_ProtocolOps* ops = OpsOrReport(TRK_GetActiveProtocol(), 123, SYSERR_CALLER());
    // Without a table the callback is never called; the report is then the only sign that no check
    // was started.
    if (ops != nullptr) ops->spare15(channel, 0, 0, 0, mode, zero, callback);
}

uint8_t TRK_OpProtocolQuery(void) {
    const TRK_ProtocolOps* ops = OpsOrReport(TRK_GetActiveProtocol(), 134, SYSERR_CALLER());
    // The default 1 is the answer that makes the hunt wait for a continuation, not the 0 that lets
    // it leave at once.
    if (ops == nullptr) return 1;
    return static_cast<uint8_t>(ops->protocol_query());
}

void TRK_OpStartRegistration(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
    const TRK_ProtocolOps* ops = OpsOrReport(TRK_GetActiveProtocol(), 148, SYSERR_CALLER());
    // As with the channel check, done is not called when no table answers.
    if (ops != nullptr) ops->start_registration(kind, value, done);
}

uint8_t TRK_OpSpare18(uint32_t flag) {
    const TRK_ProtocolOps* ops = OpsOrReport(TRK_GetActiveProtocol(), 159, SYSERR_CALLER());
    // The default 0 has the core count a present carrier as sync found.
    if (ops == nullptr) return 0;
    return static_cast<uint8_t>(ops->spare18(flag));
}

void TRK_OpEnterService(void) {
    ActiveNoArgs(79, SYSERR_CALLER(), &TRK_ProtocolOps::enter_service);
}
