// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_session.h"

extern "C" {

void DMR_SvcRegisterMode(void) {
}

const IOTXRX_ProtocolHandler* DMR_SvcModeRecord(void) {
    return {};
}

const CP_ChannelCallbacks* DMR_SvcGetChannelOps(void) {
    return {};
}

void DMR_SvcChannelActivate(void) {
}

uint8_t DMR_SvcLevelReleased(IOTXRX_ClientDone* done) {
    (void)done;
    return {};
}

void DMR_SvcSessionStart(const IOTXRX_ModeDescriptor* setup) {
    (void)setup;
}

void DMR_SvcSessionStop(IOTXRX_HandlerArg partner) {
    (void)partner;
}

uint32_t DMR_SvcTakeSetupRecord(void) {
    return {};
}

void DMR_SvcLayer2Event(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level, uint16_t value1, uint16_t value2, uint32_t argument, uint16_t counter) {
    (void)channel_word;
    (void)sequence;
    (void)bits;
    (void)level;
    (void)value1;
    (void)value2;
    (void)argument;
    (void)counter;
}

void DMR_SvcCloseDone(uint32_t result) {
    (void)result;
}

void DMR_SvcChannelEvent(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
    (void)service_type;
    (void)data_flags;
    (void)source;
    (void)destination;
    (void)chain;
    (void)channel_word;
    (void)time;
    (void)context;
    (void)answer;
}

void DMR_SvcActivityFromUpdate(UTIL_Pbuf* chain) {
    (void)chain;
}

void DMR_PostSessionParam(const DMR_SvcSessionParam* param) {
    (void)param;
}

void DMR_SvcPostClientRecord(const DMR_SvcClientRecord* record) {
    (void)record;
}

void DMR_SvcPostAlertFilter(const DMR_SvcAlertFilter* filter) {
    (void)filter;
}

void DMR_SvcPostCarrierWatch(const DMR_SvcCarrierWatchArgs* args) {
    (void)args;
}

void DMR_SvcPostCarrierWatchStop(void) {
}

void DMR_SvcPostStatusRxOn(void) {
}

void DMR_SvcPostStatusRxOff(void) {
}

void DMR_SvcPostTextHook(uint8_t on) {
    (void)on;
}

void DMR_SvcResetActivity(void) {
}

void DMR_SvcSetActivity(uint32_t state, uint32_t owner, uint8_t flag) {
    (void)state;
    (void)owner;
    (void)flag;
}

void DMR_SvcSetActivityQuiet(uint32_t state) {
    (void)state;
}

const DMR_SvcActivity* DMR_SvcGetActivity(void) {
    return {};
}

void DMR_SvcAddActivityHook(DMR_SvcActivityChange* hook) {
    (void)hook;
}

void DMR_SvcRemoveActivityHook(DMR_SvcActivityChange* hook) {
    (void)hook;
}

uint8_t DMR_SvcActivityIdle(void) {
    return {};
}

uint8_t DMR_SvcActivityBusy(void) {
    return {};
}

uint8_t DMR_SvcActivityVoice(void) {
    return {};
}

void DMR_SvcUpdateChannelState(uint8_t own) {
    (void)own;
}

DMR_SvcChannelState DMR_SvcGetChannelState(void) {
    return {};
}

uint8_t DMR_SvcIsOwnTraffic(void) {
    return {};
}

uint8_t DMR_SvcIsOtherTraffic(void) {
    return {};
}

uint8_t DMR_SvcIsChannelLost(void) {
    return {};
}

uint8_t DMR_SvcWaitChannelFree(DMR_SvcChannelFreeCallback* callback) {
    (void)callback;
    return {};
}

uint8_t DMR_SvcChannelFreeWaiting(void) {
    return {};
}

uint8_t DMR_SvcChannelIsBusy(void) {
    return {};
}

uint32_t DMR_SvcChannelBusyQuery(void) {
    return {};
}

void DMR_SvcSetBusyFilter(DMR_SvcFilterHook* hook) {
    (void)hook;
}

void DMR_SvcClearBusyFilter(void) {
}

void DMR_SvcSetBusyHook(DMR_SvcBusyHook* hook) {
    (void)hook;
}

void DMR_SvcSetLostHook(DMR_SvcLostHook* hook) {
    (void)hook;
}

void DMR_SvcClearLostHook(void) {
}

void DMR_SvcSetLevelHook(DMR_SvcLevelHook* hook) {
    (void)hook;
}

DMR_SvcIndicationHook* DMR_SvcGetIndicationHook(void) {
    return {};
}

DMR_SvcResultHook* DMR_SvcGetResultHook(void) {
    return {};
}

DMR_SvcTxStartHook* DMR_SvcGetTxStartHook(void) {
    return {};
}

void DMR_SvcIndicate(const DMR_SvcIndication* indication) {
    (void)indication;
}

void DMR_SvcReportResult(uint32_t result, uint32_t address) {
    (void)result;
    (void)address;
}

void DMR_SvcCallTxStartHook(void) {
}

const DMR_SvcAlertFilter* DMR_SvcGetAlertFilter(void) {
    return {};
}

void DMR_SvcCarrierWatchStart(DMR_SvcCarrierCallback* callback) {
    (void)callback;
}

void DMR_SvcCarrierWatchStop(void) {
}

void DMR_SvcLevelReport(int16_t level, uint8_t busy) {
    (void)level;
    (void)busy;
}

void DMR_SvcSetEmergencyFlag(uint8_t flag) {
    (void)flag;
}

uint8_t DMR_SvcIsEmergency(void) {
    return {};
}

uint32_t DMR_SvcGetOwnAddress(void) {
    return {};
}

uint32_t DMR_SvcGetCallGroup(void) {
    return {};
}

uint16_t DMR_SvcGetChannelWord(void) {
    return {};
}

CP_ChannelOperatingRecord* DMR_SvcGetChannelRecord(void) {
    return {};
}

uint32_t DMR_SvcGetRxFrequency(void) {
    return {};
}

uint8_t DMR_SvcIsReceiving(void) {
    return {};
}

void DMR_SvcForgetChannel(void) {
}

uint8_t DMR_SvcTierThreeLinked(void) {
    return {};
}

void DMR_SvcGetSessionStateForTest(DMR_SvcSessionState* out) {
    (void)out;
}

void DMR_SvcSessionResetForTest(void) {
}

}
