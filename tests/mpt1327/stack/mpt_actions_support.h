// A boot for the tests that run the MPT1327 decoder and receive actions:
// the MPT1327 network of the trunked configuration (own address prefix 1,
// ident 2001) loaded as the active protocol, its personality loaded, the
// radio-event list with a recording listener, and the stack's common state
// and action state as at a start. The tests have no task threads: what the
// actions post to the "CP task" and the "PERS task" waits in their queues.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <vector>

#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"

namespace mptactions {

struct Field {
    uint8_t position;
    uint8_t width;
    uint64_t value;
};

// A codeword's 48 information bits: the kind row's fixed bits (row 44 for a
// data codeword) with the fields (position 1 = the first bit) set.
inline std::array<uint8_t, 6> Cw(uint32_t row, std::initializer_list<Field> fields) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | MPT_CodewordDescriptors[row].match.pattern[i];
    for (const Field& f : fields) {
        const uint32_t shift = 49u - f.position - f.width;
        const uint64_t mask = ((1ull << f.width) - 1) << shift;
        v = (v & ~mask) | (f.value << shift & mask);
    }
    std::array<uint8_t, 6> out{};
    for (int i = 0; i < 6; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (40 - 8 * i));
    return out;
}

inline std::vector<uint32_t>& RadioEvents() {
    static std::vector<uint32_t> events;
    return events;
}

inline void RecordRadioEvent(uint32_t code) { RadioEvents().push_back(code); }

// Clears the common state and the decoder's and actions' state.
inline void ForgetStack() {
    MPT_CommonState = MPT_Common{};
    MPT_ResetDecoder();
    MPT_ResetActions();
    MPT_ResetProtocolOps();
    STANDIN_Reset();
}

class StackFixture : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        ForgetStack();
        trktest::ForgetTrunkingModules();
        MPT_ForgetPersonalityForTest();
        TrunkedDbFixture::TearDown();
    }

    // Runs body in a boot set up as the header says; a fatal stop fails the
    // test. overlay: configuration lines replacing the trunked configuration's.
    void OnStack(std::function<void()> body, const char* overlay = "") {
        Reload(trktest::TrunkedConfig(overlay));
        static std::function<void()> run;
        run = std::move(body);
        const drvtest::Result r = drvtest::OnBoard([] {
            trktest::ForgetTrunkingModules();
            TRK_ResetOptionsForTest();
            MPT_ForgetPersonalityForTest();
            SIG_ResetForTest();
            SIG_InitRadioEventList();
            RadioEvents().clear();
            SIG_AddRadioEventListener(RecordRadioEvent);
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            MPT_LoadPersonality(trktest::kMptNetwork);
            ForgetStack();
            SYSERR_ResetForTest();
            // The queues a channel sample posts to (the "MPT task"'s own
            // and the core's in the "CP task"), fresh for each test.
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_CP}) boardstart::InitTaskQueue(id);
            mpttest::RunAsTask(OS_TASK_MPT, run, 10);
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

}  // namespace mptactions
