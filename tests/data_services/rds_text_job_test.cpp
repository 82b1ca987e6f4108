// The text send job on a running radio: its channel's data settings choose
// the transport; outcomes reach the requester as 0x1C48 and the completion
// is called once.
#include "data_services/rds_text_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/sdm_send.h"
#include "pers/pers_slots.h"
#include "system/os_ptr32.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace rds_text_job_test {

namespace {

constexpr uint16_t kChannel = 1;

unsigned g_completions = 0;
void Done() { ++g_completions; }

// The results posted to the "PERS task" (kind, value), other messages
// dropped.
std::vector<std::pair<uint32_t, uint32_t>> Results() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        if (msg->number != RDS_MSG_DATA_RESULT) return;
        RDS_DataResult r{};
        RDS_DecodeDataResult(reinterpret_cast<const uint8_t*>(msg), &r);
        EXPECT_EQ(r.node, 9);
        EXPECT_EQ(r.sub_address, 3);
        EXPECT_EQ(r.source, RDS_SOURCE_TEXT_JOB);
        out.emplace_back(r.kind, r.value);
    });
    return out;
}

struct Setting {
    uint32_t flag;
    uint32_t type;
};

class TextJob : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01156A, r, {setting.flag}).Set(0x011576, r, {setting.type});
    }
    static inline Setting setting{0, 0};
};

template <class F>
void OnRadio(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        RDS_ResetTextJobs();
        g_completions = 0;
        jobtest::RadioOn(kChannel);
        Results();
        (*b)();
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

void RunJob(uint32_t unit, const char* destination) {
    RDS_StartTextSendJob(kChannel, 9, 3, "Hi", unit, destination, 0, Done);
    while (jobtest::Serve()) {
    }
}

TEST_F(TextJob, ChannelWithoutDataEndsWith5And2Once) {
    setting = Setting{0, 1};
    SetUp();
    OnRadio([] {
        RunJob(42, "");
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 2}}));
        EXPECT_EQ(g_completions, 1u);
    });
}

TEST_F(TextJob, DataTypeAbove2EndsLikeType0) {
    setting = Setting{1, 3};
    SetUp();
    OnRadio([] {
        RunJob(42, "");
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 2}}));
        EXPECT_EQ(g_completions, 1u);
    });
}

TEST_F(TextJob, MessageServiceBusyGives5And5) {
    setting = Setting{1, 1};
    SetUp();
    OnRadio([] {
        RunJob(42, "");  // the service is off: not idle
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 5}}));
        EXPECT_EQ(g_completions, 1u);
    });
}

struct AddressCase {
    uint32_t unit;
    const char* destination;
    const char* address;
};
AddressCase g_case;

TEST_F(TextJob, TheAddressSentIsTheUnitOrTheText) {
    setting = Setting{1, 1};
    SetUp();
    const AddressCase cases[] = {{42, "", "00000042"}, {0, "12345678", "12345678"}};
    for (const auto& c : cases) {
        g_case = c;
        OnRadio([] {
            SDM_SetEnabled(1);
            RunJob(g_case.unit, g_case.destination);
            uint32_t n = 0;
            const uint16_t* w = SDM_GetLastFrame(&n);
            ASSERT_GE(n, 7u);
            std::string address;
            address.push_back(static_cast<char>(w[2] & 0xFF));
            for (int i = 3; i <= 5; ++i) {
                address.push_back(static_cast<char>(w[i] >> 8));
                address.push_back(static_cast<char>(w[i] & 0xFF));
            }
            address.push_back(static_cast<char>(w[6] >> 8));
            EXPECT_EQ(address, g_case.address);
            EXPECT_EQ(w[0], 0x7344);
            // The air side fails the frame: (5, 7), and the job's one completion.
            SDM_OnFrameFailed(0);
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 7}}));
            EXPECT_EQ(g_completions, 1u);
            PERS_SlotsResetForTest();
        });
    }
}

}  // namespace

}  // namespace rds_text_job_test
