// Voice privacy's DSP exchanges end to end over the DSP link and its model,
// driven by the privacy machine: the IV request (record 00 04 01 00) and
// its answer reaching the machine, a forgotten request whose late answer is
// dropped, the key and IV loads with their answers moving the machine on,
// the stop without answer, a received call's key announcement, key words
// that never show in the model's logs, and an injected DSP error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "callproc/core/cp_services.h"
#include "dmr/voice/dmr_privacy.h"
#include "radio_hw/dsp_messages.h"
#include "tests/dmr/voice/privacy_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace cp_privacy_dsp_test {

namespace {

using dsptest::Dsp;
using dsptest::RunCalls;
using privtest::Machine;

constexpr uint8_t kIvRecord[4] = {0x00, 0x04, 0x01, 0x00};
constexpr uint16_t kKeyId = 0x0107;
constexpr uint32_t kKeyType = 2;  // 8 bytes, 4 key words

void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        RunCalls(OS_TASK_CP);
        cyg_thread_delay(1);
    }
    RunCalls(OS_TASK_CP);
}

uint32_t g_other_hook = 0;
void OtherHook(const uint8_t*) { ++g_other_hook; }
std::vector<uint32_t> g_done;
void Done(uint32_t, uint32_t iv) { g_done.push_back(iv); }

std::array<uint16_t, 16> g_words{};

// The selected key (type 2, id 0x0107) in the store; its four key words.
void Start() {
    std::vector<uint8_t> material;
    g_words = {};
    for (uint16_t i = 0; i < 4; ++i) {
        const uint16_t w = static_cast<uint16_t>(0xA5C3 + 0x1111 * i);
        g_words[i] = w;
        material.push_back(static_cast<uint8_t>(w >> 8));
        material.push_back(static_cast<uint8_t>(w));
    }
    privtest::Start({0, kKeyId, kKeyType, material});
    g_other_hook = 0;
    g_done.clear();
    Dsp().ClearLog();
}

uint8_t StartTx() {
    uint16_t id = 0;
    uint32_t type = 0;
    return DMR_PrivacyStartTx(&id, &type, &Done);
}

uint32_t LastIv() {
    for (auto it = Dsp().privacy_log().rbegin(); it != Dsp().privacy_log().rend(); ++it) {
        if (it->kind == CP_DSP_MSG_REQUEST) return it->iv;
    }
    return 0;
}

TEST(CpPrivacyDsp, IvRequestAndItsAnswer) {
    const auto r = dsptest::OnDsp([] {
        Start();
        Dsp().SeedIv(0x13572468);
        ASSERT_EQ(StartTx(), 1u);
        const plat::DspModel::Request* sent = Dsp().LastRequest(CP_DSP_MSG_REQUEST);
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->items.size(), 1u);
        EXPECT_EQ(sent->items[0].bytes, (std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00}));
        Wait(100);
        EXPECT_EQ(Machine().tx_iv, LastIv());
        EXPECT_EQ(g_done, (std::vector<uint32_t>{LastIv()}));
        EXPECT_FALSE(CP_DspRequestPendingForTest());

        // The generator gives a fresh value each time.
        const uint32_t first = LastIv();
        DMR_PrivacyStop(DMR_PRIV_TX);
        ASSERT_EQ(StartTx(), 1u);
        Wait(100);
        EXPECT_EQ(Machine().tx_iv, LastIv());
        EXPECT_NE(LastIv(), first);
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// A forgotten request's answer is dropped: whether it comes after a new
// request (which then gets its own answer, not the stale one) or with none
// outstanding (no stop for an unrequested answer); and only that one answer.
TEST(CpPrivacyDsp, ResetDropsTheLateAnswer) {
    const auto r = dsptest::OnDsp([] {
        Start();
        CP_RequestDspValue(kIvRecord, OtherHook);
        CP_ResetDspValueRequest();
        EXPECT_FALSE(CP_DspRequestPendingForTest());
        ASSERT_EQ(StartTx(), 1u);
        Wait(100);
        EXPECT_EQ(g_other_hook, 0u);
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        EXPECT_EQ(Machine().tx_iv, LastIv());  // the second request's IV

        DMR_PrivacyStop(DMR_PRIV_TX);
        CP_RequestDspValue(kIvRecord, OtherHook);
        CP_ResetDspValueRequest();
        CP_ResetDspValueRequest();  // nothing outstanding: no second drop
        Wait(100);
        EXPECT_EQ(g_other_hook, 0u);

        ASSERT_EQ(StartTx(), 1u);
        Wait(100);
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        EXPECT_EQ(Machine().tx_iv, LastIv());
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

TEST(CpPrivacyDsp, KeyAndIvLoadsAnsweredAndKeyWordsNeverLogged) {
    const auto r = dsptest::OnDsp([] {
        Start();
        ASSERT_EQ(StartTx(), 1u);
        Wait(100);
        // Both answers reached the machine: transmit running.
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        const uint32_t iv = Machine().tx_iv;

        EXPECT_TRUE(Dsp().PrivacyKeyIs(1, g_words));
        EXPECT_TRUE(Dsp().privacy_on(1));
        EXPECT_FALSE(Dsp().privacy_on(0));
        const plat::DspModel::Request* sent = Dsp().LastRequest(115);
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->items.size(), 1u);
        // Direction, key type and id are shown; the key words are zeros in
        // the request log and the assembled frame.
        std::vector<uint8_t> shown(38, 0);
        shown[1] = 1, shown[3] = 2, shown[4] = 0x01, shown[5] = 0x07;
        EXPECT_EQ(sent->items[0].bytes, shown);
        for (uint16_t w : g_words) {
            const uint8_t hi = static_cast<uint8_t>(w >> 8), lo = static_cast<uint8_t>(w);
            const uint8_t pair[2] = {hi, lo};
            if (w == 0) continue;
            EXPECT_EQ(std::search(sent->frame.begin(), sent->frame.end(), pair, pair + 2), sent->frame.end()) << w;
        }
        EXPECT_EQ(Dsp().LastRequest(116)->items[0].bytes,
                  (std::vector<uint8_t>{0, 1, static_cast<uint8_t>(iv >> 24), static_cast<uint8_t>(iv >> 16),
                                        static_cast<uint8_t>(iv >> 8), static_cast<uint8_t>(iv)}));
        const auto& log = Dsp().privacy_log();
        ASSERT_GE(log.size(), 3u);
        const auto& key = log[log.size() - 2];
        EXPECT_EQ(key.kind, 115);
        EXPECT_EQ(key.direction, 1);
        EXPECT_EQ(key.key_type, 2);
        EXPECT_EQ(key.key_id, 0x0107);
        EXPECT_EQ(log.back().kind, 116);
        EXPECT_EQ(log.back().iv, iv);

        // The stop has no answer.
        DMR_PrivacyStop(DMR_PRIV_TX);
        Wait(100);
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_FALSE(Dsp().privacy_on(1));
        EXPECT_EQ(Dsp().LastRequest(117)->items[0].bytes, (std::vector<uint8_t>{0, 1}));

        // A received call's key announcement (89) starts the receive
        // direction with its IV; 90 is taken without action.
        Dsp().SendMessage(89, {0x00, 0x02, 0x01, 0x07, 0x89, 0xAB, 0xCD, 0xEF});
        Dsp().SendMessage(90, {0x00, 0x01});
        Wait(100);
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);
        EXPECT_EQ(Machine().rx_iv, 0x89ABCDEFu);
        EXPECT_TRUE(Dsp().PrivacyKeyIs(0, g_words));
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// An error the DSP answers a load with stops the radio, naming the error.
TEST(CpPrivacyDsp, AnInjectedErrorComesWithTheAnswer) {
    const auto r = dsptest::OnDsp([] {
        Start();
        Dsp().SetPrivacyError(116, 0x0031);
        DMR_PrivacyStartRx(kKeyId, kKeyType, 0x00010002);
        Wait(100);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0x0031u);
    EXPECT_EQ(r.info, DMR_PRIV_RX);
}

}  // namespace

}  // namespace cp_privacy_dsp_test
