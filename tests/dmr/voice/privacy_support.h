// Helpers of the privacy tests on the DSP model: database 1 of the default
// configuration with conventional privacy profile 0 on (or off) selecting a
// key index, one key in the settings' key store, and the privacy machine
// started with that profile.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "callproc/core/cp_services.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "storage/nv_store.h"
#include "tests/radio_hw/rf_support.h"

namespace privtest {

struct Key {
    uint32_t index;
    uint16_t id;
    uint32_t type;
    std::vector<uint8_t> material;
};

inline void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// The configuration and the settings (loaded from nothing, then the key
// store written); the machine started on `channel` with profile 0.
inline void Start(const Key& key, bool privacy_on = true, uint16_t channel = 4) {
    rftest::NoDatabases();
    rftest::Db0(1).Set(0x01B801, 0, {privacy_on ? 1u : 0u}).Set(0x01B803, 0, {key.index}).Load();
    for (uint32_t t : {OS_TASK_DATABASE, OS_TASK_PERS}) InitQueue(t);
    NV_ResetForTest();
    NV_Load();
    DMR_PrivacyKey keys[DMR_PRIVACY_KEYS] = {};
    keys[key.index].type = key.type;
    keys[key.index].id = key.id;
    std::memcpy(keys[key.index].material, key.material.data(), key.material.size());
    uint8_t image[DMR_PRIVACY_KEYS * DMR_KEY_RECORD_BYTES];
    DMR_EncodeKeyStore(keys, image);
    if (NV_Begin()) {
        NV_WriteItem(DMR_ITEM_KEY_STORE, image, sizeof image);
        NV_Commit(nullptr);
    }

    CP_ServicesResetForTest();
    CP_InitDspRequest();
    DMR_PrivacyResetForTest();
    DMR_PrivacyInit(0, channel);
    DMR_ReadPrivacyProfile(0, 0);
}

inline DMR_PrivacyMachineState Machine() {
    DMR_PrivacyMachineState s{};
    DMR_PrivacyGetStateForTest(&s);
    return s;
}

}  // namespace privtest
