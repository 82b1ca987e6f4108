// Shared set-up of the trunked application's tests: the fixture that loads
// the trunked configuration with an overlay, a provider bound with its
// request operations, and the "PERS task"'s queue taken until empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapptest {

// The trunked configuration loaded with no overlay before each test; a
// test loads another with Configure (the accessors then read it afresh).
class TrunkedAppFixture : public TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        Configure("");
    }
    void Configure(const std::string& overlay) {
        LoadTrunked(overlay);
        DB_ResetAccessors();
    }
};

// A provider's options record with the request operations `ops` and the
// status and text limits the tests send within (31, 704).
inline TRKAPP_OptionsRecord ProviderOptions(const TRKAPP_RequestOps* ops) {
    TRKAPP_OptionsRecord r{};
    r.maxStatus = 31;
    r.maxTextSize = 704;
    r.requestOps = static_cast<const void*>(ops);
    return r;
}

// The protocol start (protocol 1) and the provider's record posted, as the
// protocol and the provider do; the caller runs the posted calls.
inline void StartProtocolBinding(const TRKAPP_OptionsRecord& record) {
    TRK_InitRequestManager();
    TRKAPP_StartRequest q{};
    be::Put32(q.bytes + TRKAPP_START_PROTOCOL_AT, 1);
    TRKAPP_StartBinding(&q, 0);
    TRKAPP_PostOptionsRecord(&record);
}

// A provider with the request operations `ops` bound and running, its
// options installed directly; what the binding sent is taken.
inline void BindProvider(const TRKAPP_RequestOps* ops) {
    TRKAPP_ResetBindingForTest();
    TRKAPP_StartRequest request{};
    TRKAPP_StartBinding(&request, 0);
    TRKAPP_OptionsRecord r{};
    r.requestOps = static_cast<const void*>(ops);
    TRKAPP_InstallOptions(&r);
    perstest::Take(OS_TASK_PERS);
    ASSERT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_RUNNING);
}

// Every message queued for the "PERS task", taken until none is left;
// `each` (if given) sees each message as it is taken, and may queue more.
inline std::vector<perstest::Bytes> DrainPers(void (*each)(const perstest::Bytes&) = nullptr) {
    std::vector<perstest::Bytes> all;
    for (;;) {
        const auto taken = perstest::Take(OS_TASK_PERS);
        if (taken.empty()) return all;
        for (const perstest::Bytes& m : taken) {
            all.push_back(m);
            if (each != nullptr) each(m);
        }
    }
}

}  // namespace trkapptest
