// Voice privacy's DSP exchanges end to end over the DSP link and its model:
// the IV request (record 00 04 01 00) and its answer reaching the hook, a
// forgotten request whose late answer is dropped, the key and IV loads with
// their answers reaching the privacy receivers, an injected DSP error, the
// stop without answer, a received call's key announcement, and key words
// that never show in the model's logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "callproc/core/cp_services.h"
#include "callproc/core/cp_state.h"
#include "dmr/voice/dmr_privacy.h"
#include "radio_hw/dsp_messages.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/dsp_support.h"

namespace {

using dsptest::Dsp;
using dsptest::RunCalls;

constexpr uint8_t kIvRecord[4] = {0x00, 0x04, 0x01, 0x00};

void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        RunCalls(OS_TASK_CP);
        cyg_thread_delay(1);
    }
    RunCalls(OS_TASK_CP);
}

uint32_t g_other_hook = 0;
void OtherHook(const uint8_t*) { ++g_other_hook; }

void Start() {
    CP_ServicesResetForTest();
    CP_InitDspRequest();
    CP_SetCpState(2);
    STANDIN_Reset();
    g_other_hook = 0;
}

uint32_t LastIv() { return Dsp().privacy_log().back().iv; }

TEST(CpPrivacyDsp, IvRequestAndItsAnswer) {
    const auto r = dsptest::OnDsp([] {
        Start();
        Dsp().SeedIv(0x13572468);
        CP_RequestDspValue(kIvRecord, DMR_PrivacyOnIv);
        const plat::DspModel::Request* sent = Dsp().LastRequest(CP_DSP_MSG_REQUEST);
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->items.size(), 1u);
        EXPECT_EQ(sent->items[0].bytes, (std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00}));
        Wait(20);
        ASSERT_EQ(STANDIN_Count("DMR_PrivacyOnIv"), 1u);
        EXPECT_EQ(STANDIN_Value(0), LastIv());
        EXPECT_FALSE(CP_DspRequestPendingForTest());

        // The generator gives a fresh value each time.
        const uint32_t first = LastIv();
        CP_RequestDspValue(kIvRecord, DMR_PrivacyOnIv);
        Wait(20);
        ASSERT_EQ(STANDIN_Count("DMR_PrivacyOnIv"), 2u);
        EXPECT_EQ(STANDIN_Value(0), LastIv());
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
        CP_RequestDspValue(kIvRecord, DMR_PrivacyOnIv);
        Wait(20);
        EXPECT_EQ(g_other_hook, 0u);
        ASSERT_EQ(STANDIN_Count("DMR_PrivacyOnIv"), 1u);
        EXPECT_EQ(STANDIN_Value(0), LastIv());  // the second request's IV

        CP_RequestDspValue(kIvRecord, OtherHook);
        CP_ResetDspValueRequest();
        CP_ResetDspValueRequest();  // nothing outstanding: no second drop
        Wait(20);
        EXPECT_EQ(g_other_hook, 0u);

        CP_RequestDspValue(kIvRecord, DMR_PrivacyOnIv);
        Wait(20);
        ASSERT_EQ(STANDIN_Count("DMR_PrivacyOnIv"), 2u);
        EXPECT_EQ(STANDIN_Value(0), LastIv());
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

struct Answer {
    const char* name;
    uint32_t direction;
    uint32_t error;
};
std::vector<Answer> g_answers;
void Record(const char* name, const OS_Message*) {
    if (std::string(name).rfind("DMR_Privacy", 0) == 0) g_answers.push_back({name, STANDIN_Value(0), STANDIN_Value(1)});
}

TEST(CpPrivacyDsp, KeyAndIvLoadsAnsweredAndKeyWordsNeverLogged) {
    const auto r = dsptest::OnDsp([] {
        Start();
        g_answers.clear();
        STANDIN_SetHook(Record);
        DSP_PrivacyKeyRequest key{1, 2, 0x0107, {}};
        std::array<uint16_t, 16> words{};
        for (uint16_t i = 0; i < 4; ++i) key.words[i] = words[i] = static_cast<uint16_t>(0xA5C3 + 0x1111 * i);
        DSP_LoadPrivacyKey(&key);
        const DSP_PrivacyIvRequest iv{1, 0xDEAD, 0xBEEF};
        DSP_SetPrivacyIv(&iv);
        Wait(20);

        EXPECT_TRUE(Dsp().PrivacyKeyIs(1, words));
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
        for (uint16_t w : words) {
            const uint8_t hi = static_cast<uint8_t>(w >> 8), lo = static_cast<uint8_t>(w);
            const uint8_t pair[2] = {hi, lo};
            if (w == 0) continue;
            EXPECT_EQ(std::search(sent->frame.begin(), sent->frame.end(), pair, pair + 2), sent->frame.end()) << w;
        }
        EXPECT_EQ(Dsp().LastRequest(116)->items[0].bytes, (std::vector<uint8_t>{0, 1, 0xDE, 0xAD, 0xBE, 0xEF}));
        const auto& log = Dsp().privacy_log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].kind, 115);
        EXPECT_EQ(log[0].direction, 1);
        EXPECT_EQ(log[0].key_type, 2);
        EXPECT_EQ(log[0].key_id, 0x0107);
        EXPECT_EQ(log[1].kind, 116);
        EXPECT_EQ(log[1].iv, 0xDEADBEEFu);

        ASSERT_EQ(g_answers.size(), 2u);
        EXPECT_STREQ(g_answers[0].name, "DMR_PrivacyOnKeyLoaded");
        EXPECT_EQ(g_answers[0].direction, 1u);
        EXPECT_EQ(g_answers[0].error, 0u);
        EXPECT_STREQ(g_answers[1].name, "DMR_PrivacyOnIvLoaded");
        EXPECT_EQ(g_answers[1].direction, 1u);

        // An injected error comes with the answer; the stop has none.
        g_answers.clear();
        Dsp().SetPrivacyError(116, 0x0031);
        const DSP_PrivacyIvRequest rx_iv{0, 1, 2};
        DSP_SetPrivacyIv(&rx_iv);
        DSP_StopPrivacy(1);
        Wait(20);
        ASSERT_EQ(g_answers.size(), 1u);
        EXPECT_STREQ(g_answers[0].name, "DMR_PrivacyOnIvLoaded");
        EXPECT_EQ(g_answers[0].direction, 0u);
        EXPECT_EQ(g_answers[0].error, 0x0031u);
        EXPECT_FALSE(Dsp().privacy_on(1));
        EXPECT_EQ(Dsp().LastRequest(117)->items[0].bytes, (std::vector<uint8_t>{0, 1}));

        // A received call's key announcement (89) and the accepted 90.
        g_answers.clear();
        Dsp().SendMessage(89, {0x00, 0x04, 0x00, 0x2A, 0x89, 0xAB, 0xCD, 0xEF});
        Dsp().SendMessage(90, {0x00, 0x01});
        Wait(20);
        ASSERT_EQ(g_answers.size(), 1u);
        EXPECT_STREQ(g_answers[0].name, "DMR_PrivacyRxUpdate");
        EXPECT_EQ(g_answers[0].direction, 0x0004002Au);  // key type << 16 | key id
        EXPECT_EQ(g_answers[0].error, 0x89ABCDEFu);        // the IV
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace
