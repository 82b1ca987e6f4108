// Small functions the Tier III layer uses on a trunked DMR channel: the
// layer-2 session configuration of a trunked channel, the session and
// timeslot wrappers with a notification hook, and the system identity code
// functions (16-bit DMR system code: model, network, site, partition).
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

// Error reports.
inline constexpr uint32_t DMR_ERR_TRUNK_NO_CHANNEL = 84;
inline constexpr uint32_t T3_ERR_SITE_WIDTH = 93;

// The session hook: called with 0 before a session is configured or ended.
typedef void DMR_TrunkSessionHook(uint32_t value);

// A system code split by its model.
struct T3_SystemCode {
    uint32_t model;      // bits 15-14
    uint32_t network;
    uint32_t site;
    uint32_t siteWidth;  // 3, 5, 8 or 10
    uint32_t partition;  // bits 1-0
};

extern "C" {
// Returns the layer-2 session handle.
void* DMR_TrunkSessionConfigure(uint16_t channel_word, uint32_t rx_frequency, uint32_t tx_frequency,
                                uint32_t channel_mode, uint16_t value, uint32_t type,
                                DMR_L2EventCallback* callback);
void DMR_TrunkEndSession(void* session);
void DMR_TrunkAddTimeslot(uint16_t bits);
void DMR_TrunkRemoveTimeslot(uint16_t bits);
void DMR_TrunkSetSessionHook(DMR_TrunkSessionHook* hook, uint16_t channel_word);
void DMR_TrunkClearSessionHook(void);

T3_SystemCode T3_SplitSystemCode(uint16_t code);
uint32_t T3_SiteWidthShift(uint32_t value, uint32_t width, uint32_t model);
uint32_t T3_ScaleSiteNumber(uint32_t model, uint32_t site, uint32_t width);

void DMR_TrunkResetForTest(void);
}
