// The channel operating record the conventional DMR services start on, as
// call processing's channel activation leaves it, and the reset of every
// service module. Shared by the service tests, the air fixture (and with it
// the benchmarks) and the services' fuzz target: no gtest here.
//
//   svcchan::ResetServiceModules();
//   svcchan::Channel ch(4, rx, tx);   // the record on the checked heap
//   svcchan::Defaults(&ch.cfg(), {.channelWord = w, .channelCode = 1, ...});
//   ch.cfg().statusReceive = 1;       // a user's own settings after
//   DMR_SvcSessionStart(ch.setup());
#pragma once

#include <cstdint>
#include <cstring>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_svc_status.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_heap.h"

namespace svcchan {

// What differs between the users' DMR sections: the channel word (channel
// number and timeslot), the colour code and the addresses.
struct Addresses {
    uint16_t channelWord;
    uint16_t channelCode;
    uint32_t own;
    uint32_t group;
    uint32_t digitDestination;
};

// The DMR section's defaults: the addresses given, no group list, admit
// mode 0, wake-up on (only used on a repeater: 500 ms, two tries), hang
// times of 3 s, checks, alerts and status answered, one preamble in each
// mode, answers wait 600 ms, two BS-activation CSBKs 60 ms apart, no packet
// data (its size limit 1500 bytes). Everything else zero.
inline void Defaults(DMR_ChannelConfig* s, const Addresses& a) {
    std::memset(s, 0, sizeof *s);
    s->channelWord = a.channelWord;
    s->channelCode = a.channelCode;
    s->admitMode = 0;
    s->wakeupEnable = 1;
    s->wakeupWaitMs = 500;
    s->wakeupTries = 2;
    s->wakeupHoldoff = 0;
    s->ownAddress = a.own;
    s->defaultGroup = a.group;
    s->groupCount = 0;
    s->callOption1 = 30;
    s->callOption2 = 30;
    s->checkAnswer = 1;
    s->alertAnswer = 1;
    s->statusAck = 1;
    s->preambleCount1 = 1;
    s->preambleCount2 = 1;
    s->digitDestination = a.digitDestination;
    s->answerWaitMs = 600;
    s->bsPreambleCount = 2;
    s->bsPreambleGapMs = 60;
    s->packetLimit = 1500;
}

// A channel operating record on the checked heap, set up as call
// processing's channel activation leaves it: its head is the transceiver's
// channel set-up record (a DMR channel, the receive and transmit frequency
// given: equal in direct mode, apart on a repeater channel), `self` points
// at the record. The DMR section is zero until the user fills it
// (Defaults); the set-up record's other words too.
struct Channel {
    CP_ChannelOperatingRecord* record;

    Channel(uint16_t channel, uint32_t rx_hz, uint32_t tx_hz) {
        record = static_cast<CP_ChannelOperatingRecord*>(OS_Calloc(1, sizeof(CP_ChannelOperatingRecord)));
        record->base.self = &record->base;
        record->channel = channel;
        IOTXRX_ModeDescriptor& d = record->base.descriptor;
        d.kind = 3;
        d.bandwidth = 2;
        d.rx_frequency = rx_hz;
        d.tx_present = 1;
        d.tx_frequency = tx_hz;
    }
    ~Channel() { OS_Free(record); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    DMR_ChannelConfig& cfg() { return *reinterpret_cast<DMR_ChannelConfig*>(record->dmr_block); }
    IOTXRX_ModeDescriptor& descriptor() { return record->base.descriptor; }
    const IOTXRX_ModeDescriptor* setup() const { return &record->base.descriptor; }
};

// Every conventional DMR service module at rest, call processing's DMR
// support and radio mode too, the transceiver controller without a current
// slot (as at power-on) in channel access mode 0.
inline void ResetServiceModules() {
    DMR_SvcSessionResetForTest();
    DMR_SvcDispatchReset();
    DMR_SvcRequestResetForTest();
    DMR_TxSvcResetForTest();
    DMR_TrunkResetForTest();
    DMR_AlertResetForTest();
    DMR_StatusResetForTest();
    DMR_DigitResetForTest();
    DMR_SvcDataResetForTest();
    DMR_CallSetupResetForTest();
    DMR_CallTrkResetForTest();
    DMR_VoiceTxResetForTest();
    CP_DmrSupportResetForTest();
    CP_RadioModeResetForTest();
    IOTXRX_ControllerResetForTest();
    IOTXRX_SetChannelAccessModeForTest(0);
}

}  // namespace svcchan
