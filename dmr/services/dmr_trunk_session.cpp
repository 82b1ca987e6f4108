// The Tier III layer's session functions on a trunked DMR channel (the
// layer-2 session configuration from the trunking channel table, session
// and timeslot wrappers with their notification hook) and the system
// identity code functions.
#include "dmr/services/dmr_trunk_session.h"

#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kFatalInvariant = 0;
constexpr uint32_t kRadioModeDmr = 3;
constexpr uint32_t kNoRecordValue = 4;
constexpr uint16_t kChannelNumber = 0x0FFF;
constexpr uint16_t kTimeslotBits = 0xC000;

struct State {
    DMR_TrunkSessionHook* hook;
    uint16_t hook_channel_word;
};
State g{};

void CallHook() {
    if (g.hook != nullptr) g.hook(0);
}

// The site field's width of each addressing model (0 for another model).
uint32_t SiteWidth(uint32_t model) {
    switch (model) {
    case 0: return 3;
    case 1: return 5;
    case 2: return 8;
    case 3: return 10;
    default: return 0;
    }
}

}  // namespace

extern "C" {

void* DMR_TrunkSessionConfigure(uint16_t channel_word, uint32_t rx_frequency, uint32_t tx_frequency,
                                uint32_t channel_mode, uint16_t value, uint32_t type,
                                DMR_L2EventCallback* callback) {
    CP_ModifyRadioModeRecord()->mode = kRadioModeDmr;
    TRK_ChannelFrequencies record{};
    if (rx_frequency != 0 && tx_frequency != 0) {
        // The given frequencies stand; the channel table gives the attribute
        // of the current channel.
        const uint16_t channel = TRK_GetCurrentChannelPair().channel & kChannelNumber;
        if (TRK_ChannelToFrequencies(channel, &record) == 0) {
            SYSERR_Report(DMR_ERR_TRUNK_NO_CHANNEL, SYSERR_HERE(), channel, kNoRecordValue);
        }
    } else {
        if (TRK_ChannelToFrequencies(channel_word & kChannelNumber, &record) == 0) {
            SYSERR_Fatal(kFatalInvariant, channel_word, SYSERR_HERE());
        }
        rx_frequency = record.frequency1;
        tx_frequency = record.frequency2;
    }
    CallHook();
    // A trunked channel has no channel activation to tune the radio: the
    // receiver and transmitter go to its frequencies here (a conventional
    // channel's activation tuned them before its session).
    if (rx_frequency != IOTXRX_GetRxFrequency()) IOTXRX_SetRxFrequency(rx_frequency);
    if (tx_frequency != IOTXRX_GetTxFrequency()) IOTXRX_SetTxFrequency(tx_frequency);
    const uint8_t on_raster = IOTXRX_ChannelOnRaster(rx_frequency) ? 1 : 0;
    return DMR_L2Configure(rx_frequency, tx_frequency, record.attribute, 0, on_raster,
                           TRK_IsChannelTableField107776Set(), channel_word, channel_mode, value, type,
                           CP_ReadDmrOption(2), callback);
}

void DMR_TrunkEndSession(void* session) {
    CallHook();
    DMR_L2EndSession(session);
}

void DMR_TrunkAddTimeslot(uint16_t bits) { DMR_L2AddTimeslot(bits); }

void DMR_TrunkRemoveTimeslot(uint16_t bits) {
    if ((bits & kTimeslotBits) == (g.hook_channel_word & kTimeslotBits)) CallHook();
    DMR_L2RemoveTimeslot(bits);
}

void DMR_TrunkSetSessionHook(DMR_TrunkSessionHook* hook, uint16_t channel_word) {
    g.hook = hook;
    g.hook_channel_word = channel_word;
}

void DMR_TrunkClearSessionHook(void) {
    g.hook = nullptr;
    g.hook_channel_word = 0;
}

T3_SystemCode T3_SplitSystemCode(uint16_t code) {
    T3_SystemCode out{};
    out.model = (code >> 14) & 0x3u;
    out.siteWidth = SiteWidth(out.model);
    const uint32_t network_width = 12 - out.siteWidth;  // bits 13..2 hold network and site
    out.site = (code >> 2) & ((1u << out.siteWidth) - 1);
    out.network = (code >> (2 + out.siteWidth)) & ((1u << network_width) - 1);
    out.partition = code & 0x3u;
    return out;
}

uint32_t T3_SiteWidthShift(uint32_t value, uint32_t width, uint32_t model) {
    const uint32_t w = SiteWidth(model);
    if (w == 0) return value;
    if (w >= width) return value >> (w - width);
    SYSERR_Report(T3_ERR_SITE_WIDTH, SYSERR_HERE(), width, model);
    return value;
}

uint32_t T3_ScaleSiteNumber(uint32_t model, uint32_t site, uint32_t width) {
    const uint32_t w = SiteWidth(model);
    if (w != 0 && width >= w) return site >> (width - w);
    return site;
}

void DMR_TrunkResetForTest(void) { g = State{}; }
}
