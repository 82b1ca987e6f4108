// Placeholder bodies: the module is being built.
#include "dmr/voice/dmr_privacy.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void DMR_PrivacyInit(uint8_t no_profile, uint16_t channel) {}
void DMR_PrivacyPostInit(uint8_t no_profile, uint16_t channel) {
    struct Args {
        uint8_t no_profile;
        uint16_t channel;
    };
    const Args args{no_profile, channel};
    void* payload = OS_AllocCallMsg(
        OS_TASK_CP,
        [](void* p) {
            Args a;
            std::memcpy(&a, p, sizeof a);
            DMR_PrivacyInit(a.no_profile, a.channel);
        },
        sizeof args);
    std::memcpy(payload, &args, sizeof args);
    OS_SendCallMsg(OS_TASK_CP);
}
uint8_t DMR_PrivacyStartTx(uint16_t* key_id, uint32_t* key_type, DMR_PrivacyTxDone* done) { return 0; }
void DMR_PrivacyStartRx(uint16_t key_id, uint32_t key_type, uint32_t iv) {}
void DMR_PrivacyRxUpdate(const DMR_PrivacyRxInfo* info) {}
void DMR_PrivacyStop(uint32_t direction) {}
void DMR_PrivacyStopDir(uint32_t direction) {}
void DMR_PrivacyRxEnd(void) {}
void DMR_PrivacyOnIv(const uint8_t* value) {}
void DMR_PrivacyOnKeyLoaded(uint16_t direction, uint16_t error) {}
void DMR_PrivacyOnIvLoaded(uint16_t direction, uint16_t error) {}
void DMR_SetPrivacyNotify(DMR_PrivacyNotify* function) {}
void DMR_PrivacyDispatch(uint32_t event) {}
void DMR_PrivacyGetStateForTest(DMR_PrivacyMachineState* out) {}
void DMR_PrivacyResetForTest(void) {}
}
