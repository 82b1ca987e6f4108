// Channel activation: requests, the channel operating record and its
// cache, the radio user's operations and the signalling overrides.
//
// A request registers CP_ChannelUserOps with the radio-user adapter; the
// transceiver then opens the run (create), starts it, closes it and
// releases it. A record is built from the configuration once per channel
// and cached (the copy is taken before the completion steps, which depend
// on the scan and run on every record).
#include "callproc/core/cp_channel_activation.h"

#include <cstddef>
#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/scan/cp_chan_signalling.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_session.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/rx_status.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

// Turns a channel request into a running radio channel. CP_RequestChannel picks the callbacks by
// signalling kind, and CP_ActivateChannel stores the request in shared globals and registers the
// operations. The create operation then reads those globals, takes a cached or newly built record
// and completes it; start applies it to the signalling and audio modules, and release frees it.
// Outcomes are posted to the scan, the "PERS task" or both, depending on who asked. A separate
// table of signalling overrides per channel is kept in memory and written to settings on change.
static_assert(sizeof(FFSK_VariantRecord) <= CP_FFSK_VARIANT_BYTES);
static_assert(sizeof(DTMF_RequestTiming) <= CP_REQUEST_TIMING_BYTES);
static_assert(sizeof(DTMF_ChannelParams) <= CP_TYPE_BLOCK_BYTES);
static_assert(PERS_TYPE3_BLOCK_BYTES <= CP_TYPE_BLOCK_BYTES);
static_assert(DMR_CHANNEL_BLOCK_BYTES == CP_DMR_BLOCK_BYTES);
// SIG_LoadParams is given the address of signalling_type and finds the type block at this fixed
// distance, so the fields between them cannot be moved or resized freely.
static_assert(offsetof(CP_ChannelOperatingRecord, type_block) - offsetof(CP_ChannelOperatingRecord, signalling_type) ==
              SIG_PARAMS_BLOCK_OFFSET);

namespace {

constexpr uint32_t kSignallingDataPacket = 4;
constexpr uint32_t kSignallingDmr = 6;
// A DMR channel's signalling type is the switchboard's external type: its
// send requests (0x1809) go to the sender the DMR services install.
static_assert(kSignallingDmr == SIG_TYPE_EXTERNAL);
static_assert(kSignallingDataPacket == SIG_TYPE_DATA_PACKET);
constexpr uint32_t kSignallingLast = 7;
constexpr uint8_t kSignallingNone = 7;
constexpr uint32_t kRxModeDmr = 3;
constexpr uint32_t kSibtInUse = 0, kSibtReportTone = 26;

// The create operation takes its channel from here, not from an argument. It changes as soon as a
// request is made, whereas g_active_channel follows only when the record is created.
uint16_t g_requested = CP_CHANNEL_NONE;
uint8_t g_network_flag = 0;
const CP_ChannelCallbacks* g_callbacks = nullptr;
// Callbacks of the request before the latest one. The stop operation needs them, because by then
// g_callbacks already belongs to the new request.
const CP_ChannelCallbacks* g_prev_callbacks = nullptr;
uint16_t g_active_channel = CP_CHANNEL_NONE;
uint16_t g_active_network = CP_CHANNEL_NONE;
uint32_t g_active_word = 0;
// Entries are not replaced one by one: once the cache is full, further channels are built from the
// configuration on each run until CP_ClearRecordCache empties it.
CP_ChannelOperatingRecord g_cache[CP_RECORD_CACHE_SIZE];
uint32_t g_cache_count = 0;
CP_SignallingOverride g_overrides[CP_OVERRIDE_ENTRIES];

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

// The channel record whose head is `base` (null stays null).
CP_ChannelOperatingRecord* Channel(CP_TxOperatingRecord* base) {
    static_assert(offsetof(CP_ChannelOperatingRecord, base) == 0);
    return reinterpret_cast<CP_ChannelOperatingRecord*>(base);
}

bool ScanOrVote() { return CP_ScanPermitsActivation() != 0 || CP_VoteModeIsActive(); }

// A selection asked for by the "PERS task" (message 0x1800 or 0x1801) is
// answered to it also while a scan is active or still stopping (a stop
// asked meanwhile may be deferred or wait for a tuning report): it waits for
// the answer. The scan keeps getting what it got before: the tuning report
// and the refusal mark.
bool g_pers_request = false;     // the request being handled came from the "PERS task"
bool g_outcome_to_pers = true;  // the latest accepted request's outcome goes there
bool OutcomeToScan() { return ScanOrVote() && !g_pers_request; }

uint32_t RequestFromPers(uint16_t channel, uint8_t flag) {
    // The mark is read inside CP_ActivateChannel during this call, so it has to be set before and
    // cleared straight after, or a later scan request would be answered as if it came from the
    // "PERS task".
    g_pers_request = true;
    const uint32_t answer = CP_RequestChannel(channel, flag);
    g_pers_request = false;
    return answer;
}

// A channel field; the configuration must be loaded and the field readable.
uint32_t ChannelValue(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) Fatal(0, id);
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// True when the value reads and is non-zero.
bool OptionalFlag(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) return false;
    uint32_t v = 0;
    return DB_ReadArray(nullptr, id, entry, 1, 3, &v, 0) == 1 && v != 0;
}

void PostWord(uint32_t task, uint16_t number, uint32_t word) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, word);
    OS_PostMessage(task, &m.header);
}

// ---- the record

void Build(CP_ChannelOperatingRecord* r, uint16_t channel) {
    // Zeroing first gives defined contents to the blocks that the signalling type below does not
    // load.
    std::memset(r, 0, sizeof *r);
    r->channel = channel;
    IOTXRX_ModeDescriptor& h = r->base.descriptor;
    h.tx_present = 1;
    h.tx_frequency = ChannelValue(0x01050F, channel);
    h.rx_frequency = ChannelValue(0x010510, channel);
    r->network = static_cast<uint16_t>(ChannelValue(0x010518, channel));
    h.power_level = ChannelValue(0x010519, channel);
    const bool raster_inverted = ChannelValue(0x010501, channel) != 0;
    // An exclusive or: the flag is 1 for a frequency on the raster with the option clear, or off
    // the raster with it set. On the raster with the option set it is 0.
    h.spur_flag = (IOTXRX_ChannelOnRaster(h.rx_frequency) != raster_inverted) ? 1 : 0;
    r->base.audio_flag_1 = ChannelValue(0x010502, channel) != 0 ? 1 : 0;
    h.bandwidth = ChannelValue(0x010511, channel);
    h.second_flag = ChannelValue(0x010504, channel) != 0 ? 1 : 0;
    r->base.audio_option = ChannelValue(0x010507, channel) != 0 ? 1 : 0;
    r->base.gain = ChannelValue(0x010508, channel) != 0 ? 1 : 0;
    r->base.alt_gain = ChannelValue(0x01051D, channel) != 0 ? 1 : 0;
    r->base.route_option = ChannelValue(0x01052B, channel) != 0 ? 1 : 0;

    // The type belongs to the network, so the network must have been read before this. It decides
    // which block is filled, and DMR has its own block instead of type_block.
    r->signalling_type = DB_GetEntryKind(r->network);
    switch (r->signalling_type) {
        case 1: TONESEQ_LoadChannelBlock(channel, r->network, r->type_block); break;
        case 2: DTMF_ReadChannelParams(r->network, r->type_block); break;
        case 3:
            PERS_LoadNetworkBlock3(r->network, r->type_block);
            PERS_LoadChannelBlock3(channel, r->type_block);
            break;
        case kSignallingDmr:
            DMR_LoadChannelBlock(channel, r->network, r->dmr_block);
            h.kind = kRxModeDmr;
            break;
        default:
            // Types without a case of their own carry no block. Only a value above 7 is fatal.
            if (r->signalling_type > kSignallingLast) Fatal(r->signalling_type, channel);
            break;
    }

    CP_BuildChannelSignalling(channel, r->network, &r->signalling);
    {
        // The record keeps the timing as plain bytes, so it is read into a typed local and copied.
        // The static assertion at the top of the file guarantees that it fits.
        DTMF_RequestTiming timing;
        DTMF_ReadRequestTiming(r->network, &timing);
        std::memcpy(r->request_timing, &timing, sizeof timing);
    }
    SIG_SibtLoadConfig(channel, r->network, r->sibt);
    h.lockout_s = SIG_GetChannelField29(r->network);
    h.timeout_s = SIG_GetChannelField28(r->network);
    h.timeout_enabled = SIG_GetChannelFlag06(r->network) ? 1 : 0;
    r->network_audio_flag = SIG_GetChannelFlag05(r->network) ? 1 : 0;

    h.value_c = ChannelValue(0x010512, channel);

    h.hook_a = OS_FnToU32(CP_CheckTxKey);
    h.hook_b = OS_FnToU32(CP_CancelTxKeyCheck);
    uint8_t key = 0;
    PERS_ReadFlag11500(r->network, &key);
    r->base.pers_key = key;
    // The copy is taken while self is still null and no scan value is in it. Caching after
    // completion would hand later runs a self pointer to a record that may already be freed.
    if (g_cache_count < CP_RECORD_CACHE_SIZE) g_cache[g_cache_count++] = *r;
}

// A run without a channel (a switch-off): nothing is read from the
// configuration, and nothing is cached.
void BuildNoChannel(CP_ChannelOperatingRecord* r) {
    std::memset(r, 0, sizeof *r);
    r->channel = CP_CHANNEL_NONE;
    r->network = CP_CHANNEL_NONE;
    r->base.descriptor.hook_a = OS_FnToU32(CP_CheckTxKey);
    r->base.descriptor.hook_b = OS_FnToU32(CP_CancelTxKeyCheck);
    // Complete is not run for this record, so the active channel state and the self pointer are
    // set here. The start and release operations reach the record through self.
    g_active_channel = CP_CHANNEL_NONE;
    g_active_network = CP_CHANNEL_NONE;
    g_active_word = 0;
    r->base.self = &r->base;
}

// The B part of the signalling as audio path A takes it (big-endian).
void PathAConfig(const CP_ChannelSignalling& s, uint8_t* out) { CP_PathAConfigEncode(&s.b, out); }

void Complete(CP_ChannelOperatingRecord* r) {
    const bool dmr = r->signalling_type == kSignallingDmr;
    CP_ModifyRadioModeRecord()->mode = dmr ? 3 : 1;

    bool first = false, second = false;
    // The two options are read only for data packet networks. An absent option counts as off, and
    // other types pass 0 for both.
    if (r->signalling_type == kSignallingDataPacket) {
        first = OptionalFlag(0x011540, r->network);
        second = OptionalFlag(0x011544, r->network);
    }
    FFSK_ConfigureForType(first ? 1 : 0, second ? 1 : 0, r->signalling_type);

    const bool scanning = CP_ScanAnyActive();
    if (scanning) {
        CP_ScanRxSetupTake(&r->rx_setup);
    } else {
        r->rx_setup = CP_ScanRxSetup{};
    }
    FFSK_VariantRecord variant{};
    // As with the request timing, the variant is held as bytes and worked on through a typed
    // local, then copied back for the start operation to apply.
    std::memcpy(&variant, r->ffsk_variant, sizeof variant);
    FFSK_ReadVariantConfig(&variant);
    std::memcpy(r->ffsk_variant, &variant, sizeof variant);
    CP_TakeScanReceiveOverride(&r->rx_override);

    // With SIBT in use both signalling modes are forced to 0. This must happen before b.mode is
    // copied to rx_mode and the B part is encoded for audio path A below. The cached copy keeps
    // the configured modes, since it was taken earlier.
    if (r->sibt[kSibtInUse] != 0) {
        r->sibt[kSibtReportTone] = scanning ? CP_ScanTakeLandingFlag() : 0;
        r->signalling.a.mode = 0;
        r->signalling.b.mode = 0;
    }

    if (scanning) {
        CP_ScanActivationSetup s{};
        CP_ScanSetupTake(&s);
        // The scan's values go into the tracker input before CP_LoadRfTrackerConfig is given that
        // same structure. Without a scan it keeps the zeros from the build.
        CP_RfTrackerConfig& t = r->base.tracker_input;
        t.detector_option1 = s.scan_tune;
        t.detector_option2 = s.unused1;
        t.fixed_override = s.landed_mark;
        t.permanent_override = s.unused2;
        t.fixed_override_value = s.landed_value;
        t.permanent_override_value = s.unused3;
        t.kind2_request = s.option1;
        t.alternate_level_flag = s.option2;
        t.alternate_level = s.word;
    }
    CP_LoadRfTrackerConfig(r->channel, r->network, &r->base.tracker_input, scanning ? 1 : 0);

    // The active values change while the record is being created, before CP_OnChannelStarted,
    // which hands g_active_channel to the signalling module.
    g_active_channel = r->channel;
    SIG_SetCurrentEntry(1, r->network);
    g_active_network = r->network;
    // Taken after the network flag has been applied, so with that flag set this word is the
    // receive frequency.
    g_active_word = r->base.descriptor.tx_frequency;

    r->base.audio_value = r->network_audio_flag;
    r->base.audio_flag_2 = r->signalling.b_in_use;
    r->base.rx_mode = static_cast<uint8_t>(r->signalling.b.mode);
    PathAConfig(r->signalling, r->base.audio_config);
    r->base.step_table = nullptr;
    // Self must point into this very allocation, so it is set again for each run and not taken
    // from the cache.
    r->base.self = &r->base;
    r->base.own_ops = &CP_RxPathOps;
}

// ---- signalling overrides

void DecodeOverrides(const uint8_t* b) {
    for (uint32_t i = 0; i < CP_OVERRIDE_ENTRIES; ++i) {
        // Each override takes ten bytes, five big-endian words. Entry 3 therefore covers bytes 30
        // to 39, with its channel at 30 and b_value at 38. WriteOverrides uses the same layout,
        // and the two must change together.
        const uint8_t* p = b + 10 * i;
        g_overrides[i] = CP_SignallingOverride{be::Get16(p), be::Get16(p + 2), be::Get16(p + 4), be::Get16(p + 6),
                                               be::Get16(p + 8)};
    }
}

void WriteOverrides() {
    uint8_t b[CP_OVERRIDES_BYTES];
    for (uint32_t i = 0; i < CP_OVERRIDE_ENTRIES; ++i) {
        uint8_t* p = b + 10 * i;
        const CP_SignallingOverride& o = g_overrides[i];
        be::Put16(p, o.channel);
        be::Put16(p + 2, o.a_type);
        be::Put16(p + 4, o.a_value);
        be::Put16(p + 6, o.b_type);
        be::Put16(p + 8, o.b_value);
    }
    // If the store cannot be opened, the table in memory keeps the change but nothing is saved.
    if (!NV_Begin()) return;
    NV_WriteItem(CP_NV_ITEM_OVERRIDES, b, sizeof b);
    NV_Commit(nullptr);
}

// Returns the first match. Searching for CP_OVERRIDE_FREE finds the first empty slot, which is how
// a new override gets its place.
CP_SignallingOverride* FindOverride(uint16_t channel) {
    for (CP_SignallingOverride& o : g_overrides) {
        if (o.channel == channel) return &o;
    }
    return nullptr;
}

// Changes the table in memory only; the stored item is left to the caller.
void FreeOverrides() {
    for (CP_SignallingOverride& o : g_overrides) o = CP_SignallingOverride{CP_OVERRIDE_FREE, 0, 0, 0, 0};
}

// The request sender's timing kept in the record.
void ApplyRequestTiming(const CP_ChannelOperatingRecord& r) {
    DTMF_RequestTiming timing;
    std::memcpy(&timing, r.request_timing, sizeof timing);
    DTMF_ApplyRequestTiming(&timing);
}

}  // namespace

extern "C" {

const CP_RadioUserOps CP_ChannelUserOps = {
    nullptr, CP_CreateOperatingRecord, CP_OnChannelStarted, CP_OnChannelClosed, CP_OnChannelStop,
    CP_OnChannelReleased,
};

// ---- requests

void CP_HandleChannelRequest(const OS_Message* msg) {
    const auto* body = reinterpret_cast<const uint8_t*>(msg + 1);
    // The body holds the channel in bytes 0 and 1, the request to clear the flag in byte 2 and the
    // network flag in byte 3. The clearing is done before the channel is requested.
    if (body[2] != 0) IOTXRX_ClearRequestFlag();
    RequestFromPers(be::Get16(body), body[3]);
}

void CP_HandleNoChannelRequest(const OS_Message* /*msg*/) { RequestFromPers(CP_CHANNEL_NONE, 0); }

uint32_t CP_RequestChannel(uint16_t channel, uint8_t flag) {
    if (channel != CP_CHANNEL_NONE && DB_IsLoaded(1)) {
        uint16_t network = 0;
        // DMR channels go out with the DMR services' own callbacks and return here. If the network
        // cannot be read, the channel takes the general path below.
        if (DB_ReadArray(nullptr, 0x010518, channel, 1, 1, &network, 0) == 1 &&
            DB_GetEntryKind(network) == kSignallingDmr) {
            return CP_ActivateChannel(channel, flag, DMR_GetChannelUserOps());
        }
    }
    const uint32_t answer = CP_ActivateChannel(channel, flag, nullptr);
    // The DMR services hear of a selection made on the general path, switch-off included, only
    // once it has been accepted.
    if (answer == CP_ACTIVATE_ACCEPTED) {
        const DMR_SelectedChannel selection{1, channel};
        DMR_PostChannelSelected(&selection);
        DMR_ResetCurrentChannel();
    }
    return answer;
}

uint32_t CP_ActivateChannel(uint16_t channel, uint8_t flag, const CP_ChannelCallbacks* callbacks) {
    // The request is stored before the operations are registered, because the create operation
    // registered with them reads the channel and the flag from these globals.
    g_prev_callbacks = g_callbacks;
    const uint16_t old = g_requested;
    g_requested = channel;
    g_network_flag = flag;
    g_callbacks = callbacks;
    // A switch-off registers through the slot 1 call, a real channel through the ordinary one.
    uint32_t answer = channel != CP_CHANNEL_NONE ? CP_RegisterTxOps(&CP_ChannelUserOps)
                                                    : CP_RegisterTxOpsSlot1(&CP_ChannelUserOps);
    // The idle transceiver answers 3 to a request it cannot take (a switch-off
    // before any channel): a refusal like 2.
    if (answer == CP_ACTIVATE_IDLE_REFUSED) answer = CP_ACTIVATE_REFUSED;
    const bool to_scan = OutcomeToScan();
    switch (answer) {
        case CP_ACTIVATE_ACCEPTED:
            // Updated only on acceptance, so a refused request does not redirect the close report
            // of the one accepted before it.
            g_outcome_to_pers = !to_scan;
            if (!to_scan) OS_PostEvent(OS_TASK_PERS, CP_EVT_CHANNEL_ACCEPTED, 0);
            break;
        case CP_ACTIVATE_BUSY:
        case CP_ACTIVATE_REFUSED: {
            // The earlier channel and callbacks are put back, since the run they describe goes on.
            g_requested = old;
            g_callbacks = g_prev_callbacks;
            // The word tells the receiver why: 1 for refused, 0 for busy. When the "PERS task"
            // asked during a scan, both tasks get the message; when the scan asked, only the scan
            // does.
            const uint32_t word = answer == CP_ACTIVATE_REFUSED ? 1 : 0;
            if (ScanOrVote()) PostWord(OS_TASK_CP, CP_EVT_SCAN_REFUSED, word);
            if (!to_scan) PostWord(OS_TASK_PERS, CP_EVT_CHANNEL_REFUSED, word);
            break;
        }
        default: Fatal(answer, channel);
    }
    return answer;
}

// ---- the radio user's operations

CP_TxOperatingRecord* CP_CreateOperatingRecord(void) {
    // The record stays allocated for the whole run and is freed in CP_OnChannelReleased.
    auto* r = static_cast<CP_ChannelOperatingRecord*>(OS_Malloc(sizeof(CP_ChannelOperatingRecord)));
    if (g_requested == CP_CHANNEL_NONE) {
        BuildNoChannel(r);
        return &r->base;
    }
    const CP_ChannelOperatingRecord* cached = nullptr;
    for (uint32_t i = 0; i < g_cache_count; ++i) {
        if (g_cache[i].channel == g_requested) {
            cached = &g_cache[i];
            break;
        }
    }
    if (cached != nullptr) {
        *r = *cached;
    } else {
        Build(r, g_requested);
    }
    // The active-network flag makes the receive frequency the channel word
    // of this run; the cached copy keeps the configured one.
    if (g_network_flag != 0) r->base.descriptor.tx_frequency = r->base.descriptor.rx_frequency;
    // Completion runs on cached and new records alike, because it depends on the current scan
    // state and also sets the active channel.
    Complete(r);
    return &r->base;
}

void CP_OnChannelStarted(CP_TxOperatingRecord* record) {
    // Start cannot go on without a record, so a missing one is fatal here, while release only
    // reports it.
    if (record == nullptr || record->self == nullptr) Fatal(0, 0);
    const CP_ChannelOperatingRecord* r = Channel(record->self);
    const bool sibt = r->sibt[kSibtInUse] != 0;
    CP_RxPathSetScanBlock(&r->rx_setup);
    SIG_SetType(r->signalling_type);
    // The address of the type field is passed, not just its value: the call reads on from there
    // into the type block.
    SIG_LoadParams(&r->signalling_type);
    SIG_SibtSetChannel(r->channel, r->sibt);
    // The SIBT receiver is either configured and requested or explicitly closed, so one left open
    // by the previous channel does not carry over.
    if (sibt) {
        SIG_SetSibtConfig(r->sibt);
        SIG_SibtRequestRx();
    } else {
        SIG_SibtCloseRx();
    }
    SIG_RequestAudioClient();
    SIG_RequestSignallingAudio();
    ApplyRequestTiming(*r);
    CP_RequestAudioPathsByMode(reinterpret_cast<const uint32_t*>(r->ffsk_variant));
    FFSK_VariantRecord variant{};
    std::memcpy(&variant, r->ffsk_variant, sizeof variant);
    FFSK_ApplyVariantRecord(&variant);
    if (r->signalling_type == kSignallingDmr) {
        CP_RequestAudioPath8();
        ApplyRequestTiming(*r);
    }
    // The receive mode is raised for a non-zero signalling type or for SIBT. A type 0 channel
    // without SIBT leaves it alone.
    if (r->signalling_type != 0) RF_RaiseRxMode(3);
    if (sibt) RF_RaiseRxMode(3);
    // The previous channel's module is stopped before the current one starts. The type and
    // parameters have been loaded above, before this point.
    SIG_StopPreviousModule();
    SIG_StartCurrentModule(g_active_channel);
    DTMF_CloseRequest();
    DTMF_OpenRequest();
    CP_ReleasePatternA();
}

void CP_OnChannelClosed(CP_TxOperatingRecord* record) {
    // The scan takes the tuning report it may wait for; the "PERS task"
    // hears the close of its own latest request as well. A run of an
    // earlier request than the latest one only reports to the scan.
    const bool scan = ScanOrVote();
    // A record without a self pointer cannot be matched to a channel and counts as the latest.
    const bool latest = record == nullptr || record->self == nullptr || Channel(record->self)->channel == g_requested;
    if (scan) OS_PostEvent(OS_TASK_CP, CP_EVT_SCAN_CLOSED, 0);
    // Without a scan the "PERS task" always hears the close. During a scan it does so only if the
    // latest accepted request was its own and this run is for that channel.
    if (!scan || (g_outcome_to_pers && latest)) {
        OS_PostEvent(OS_TASK_PERS, CP_EVT_CHANNEL_CLOSED, 0);
    }
    // The done callback runs in either case, whichever task was told.
    if (g_callbacks != nullptr && g_callbacks->done != nullptr) g_callbacks->done();
}

uint8_t CP_OnChannelStop(CP_TxOperatingRecord* /*record*/, IOTXRX_ClientDone* done) {
    CP_RxPathStop();
    SIG_SetCurrentEntry(0, 0);
    CP_RxPathClose();
    // The run being stopped belongs to the earlier request, so its stop callback gets the done
    // function and gives the answer. Without one the answer is 1.
    if (g_prev_callbacks != nullptr && g_prev_callbacks->stop != nullptr) return g_prev_callbacks->stop(done);
    return 1;
}

void CP_OnChannelReleased(CP_TxOperatingRecord* record) {
    CP_ChannelOperatingRecord* self = record != nullptr ? Channel(record->self) : nullptr;
    // A missing record or self pointer is reported and nothing is freed, but the event below can
    // still be posted.
    if (self == nullptr) SYSERR_Report(CP_ERR_RELEASE_NO_SELF, SYSERR_HERE(), 0, 0);
    // For a switch-off the "PERS task" gets the closed event at release as well.
    if (g_requested == CP_CHANNEL_NONE) OS_PostEvent(OS_TASK_PERS, CP_EVT_CHANNEL_CLOSED, 0);
    if (self != nullptr) OS_Free(self);
}

// ---- active channel

uint16_t CP_GetActiveChannel(void) { return g_active_channel; }
uint16_t CP_GetActiveNetwork(void) { return g_active_network; }
uint32_t CP_GetActiveChannelWord(void) { return g_active_word; }
uint8_t CP_GetActiveNetworkKind(void) {
    // Without an active network the kind is 7, the value for no signalling, and the configuration
    // is not asked.
    return g_active_network == CP_CHANNEL_NONE ? kSignallingNone : DB_GetEntryKind(g_active_network);
}
uint16_t CP_GetRequestedChannel(void) { return g_requested; }
// Only the count is reset; the old contents are no longer searched and are overwritten as channels
// are built. Until this is called, cached channels keep the values read at their first build.
void CP_ClearRecordCache(void) { g_cache_count = 0; }
uint32_t CP_GetRecordCacheCount(void) { return g_cache_count; }

// ---- start sequence

void CP_StartChannelActivation(void) {
    // Loading the overrides first fills the table, or marks it all free when the stored item
    // cannot be read.
    CP_LoadSignallingOverrides();
    CP_RxPathClearHook();
    CP_ResetTxKeyCheck();
    CP_SetTxSessionStartHook(CP_UpdateRfBusyLatch);
}

// ---- signalling overrides

void CP_LoadSignallingOverrides(void) {
    uint8_t b[CP_OVERRIDES_BYTES];
    if (NV_ReadItem(CP_NV_ITEM_OVERRIDES, b, sizeof b)) {
        DecodeOverrides(b);
    } else {
        FreeOverrides();
    }
}

bool CP_GetSignallingOverride(uint16_t channel, CP_SignallingOverride* out) {
    const CP_SignallingOverride* o = FindOverride(channel);
    if (o == nullptr) return false;
    // The output may be null when the caller only wants to know whether an override exists.
    if (out != nullptr) *out = *o;
    return true;
}

bool CP_SetSignallingOverride(uint16_t channel, const CP_SignallingOverride* entry) {
    CP_SignallingOverride* o = FindOverride(channel);
    // An existing override of the channel is reused, so a channel does not take up a second slot.
    // With no free slot left the call returns false and nothing changes.
    if (o == nullptr) o = FindOverride(CP_OVERRIDE_FREE);
    if (o == nullptr) return false;
    *o = *entry;
    // The channel argument decides, whatever channel the passed entry holds.
    o->channel = channel;
    WriteOverrides();
    return true;
}

bool CP_ClearSignallingOverride(uint16_t channel) {
    CP_SignallingOverride* o = FindOverride(channel);
    if (o == nullptr) return false;
    // Marking the channel free is enough: the old types and values stay in the slot but are not
    // found by a channel search, and the next override placed there replaces them.
    o->channel = CP_OVERRIDE_FREE;
    WriteOverrides();
    return true;
}

void CP_ResetSignallingOverrides(void) {
    FreeOverrides();
    if (!NV_Begin()) return;
    // The stored item itself is reset instead of being written as a table of free entries. The
    // table in memory is already free even if the store cannot be opened.
    NV_ResetItem(CP_NV_ITEM_OVERRIDES);
    NV_Commit(nullptr);
}

// ---- tests

void CP_SetRequestedChannelForTest(uint16_t channel, uint8_t flag) {
    g_requested = channel;
    g_network_flag = flag;
}

void CP_ChannelActivationResetForTest(void) {
    g_requested = g_active_channel = g_active_network = CP_CHANNEL_NONE;
    g_network_flag = 0;
    g_outcome_to_pers = true;
    g_pers_request = false;
    g_callbacks = g_prev_callbacks = nullptr;
    g_active_word = 0;
    g_cache_count = 0;
    // Clears the table in memory only, so overrides saved in settings survive this reset and
    // return with the next load.
    FreeOverrides();
    CP_TxKeyCheckForgetForTest();
}

}  // extern "C"
