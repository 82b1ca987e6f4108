// The audio resources over the network: the volume as a percentage of the
// control-head level (PUT through the MMI engine and the "HAL task" to the
// level announcement 0x1D12), its observers told of changes made elsewhere
// at most once per quiet time, and the API's claim of the audio output
// through call processing's shared output.
#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <vector>

#include "api/api_audio.h"
#include "api/proto/audio.pb.h"
#include "callproc/cp_shared_output.h"
#include "drivers/hal_tasks.h"
#include "drivers/panel_ind.h"
#include "mmi/uimmi_ctrlhead.h"
#include "sim/coap_endpoint.h"
#include "tests/api/api_client_support.h"
#include "tests/api/api_msg_support.h"

namespace api_audio_test {

namespace {

using namespace msgtest;

bool DarkRoom(uint8_t* level) {
    *level = 0;
    return true;
}

Bytes IdBody(uint32_t value) {
    Id m = Id_init_zero;
    m.has_id = true;
    m.id = value;
    Bytes out(16);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, Id_fields, &m));
    out.resize(s.bytes_written);
    return out;
}

uint32_t IdValue(const Bytes& payload) {
    Id m = Id_init_zero;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, Id_fields, &m));
    return m.has_id ? m.id : 1000;
}

bool OutputActive(const Bytes& payload) {
    AudioOutput m = AudioOutput_init_zero;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, AudioOutput_fields, &m));
    EXPECT_TRUE(m.has_active);
    return m.active;
}

// The API with the MMI engine's control head and the "HAL task" served by
// the test: level requests reach the backlight, whose completion announces
// 0x1D12 to the "PERS task", which offers it to the API.
void OnAudio(const std::function<void(Net&)>& body) {
    static std::function<void(Net&)> b;
    b = body;
    OnApi([](Net& net, Api&) {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        perstest::InitQueue(OS_TASK_HAL);
        UIMMI_CtrlHeadResetForTest();
        CP_SharedOutputResetForTest();
        IND_ResetForTest();
        IND_SetLightReaderForTest(&DarkRoom);
        b(net);
        IND_SetLightReaderForTest(nullptr);
    });
}

void Drive(Net& net) {
    for (int i = 0; i < 20; ++i) {
        unsigned n = drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        n += drvtest::TakeMessages(OS_TASK_HAL, [](OS_Message* m) { HAL_HalHandleMessage(m); });
        net.Pump();
        if (n == 0) return;
    }
}

// The knob: the MMI engine's own level request, as from the control head.
void Knob(Net& net, uint8_t level) {
    UIMMI_SendControlHeadLevel(level, 25);
    Drive(net);
}

TEST(ApiAudio, VolumePutSetsTheControlHeadLevel) {
    struct Case {
        uint32_t percent;
        uint8_t code;
        uint8_t level;  // expected after the request (unchanged on refusal)
    };
    const Case cases[] = {
        {100, cw::Code(2, 4), 255}, {0, cw::Code(2, 4), 0},   {50, cw::Code(2, 4), 128},
        {101, k400, 128},           {300, k400, 128},           {256 + 44, k400, 128},
    };
    OnAudio([&](Net& net) {
        for (const Case& c : cases) {
            EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/volume", IdBody(c.percent)).code, c.code) << c.percent;
            Drive(net);
            EXPECT_EQ(UIMMI_GetControlHeadLevel(), c.level) << c.percent;
            EXPECT_EQ(net.Posted(API_MSG_VOLUME_CHANGED).size(), c.code == k400 ? 0u : 1u) << c.percent;
        }
        EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/volume", Bytes{0xFF, 0xFF}).code, k400) << "not an Id";
        EXPECT_EQ(IdValue(net.Get("audio/v0/volume").payload), 50u) << "level 128 reads 50 percent";
    });
}

TEST(ApiAudio, DeleteRestoresTheRadiosOwnLevel) {
    OnAudio([](Net& net) {
        const uint8_t own = 200;
        ASSERT_TRUE(NV_Begin());
        NV_WriteItem(UIMMI_ITEM_CONTROL_HEAD_LEVEL, &own, 1);
        NV_Commit(nullptr);
        net.Exchange(cw::kPut, "audio/v0/volume", IdBody(10));
        Drive(net);
        EXPECT_EQ(UIMMI_GetControlHeadLevel(), 26u);
        EXPECT_EQ(net.Exchange(cw::kDelete, "audio/v0/volume").code, cw::Code(2, 2));
        Drive(net);
        EXPECT_EQ(UIMMI_GetControlHeadLevel(), own);
        EXPECT_EQ(IdValue(net.Get("audio/v0/volume").payload), 78u);
    });
}

// Changes made elsewhere: one percent from the last reported value is not
// told; a change is told at once, and two more within the quiet time make
// one more notification when it ends, with the latest value.
TEST(ApiAudio, KnobChangesReachObserversAtMostOncePerQuietTime) {
    OnAudio([](Net& net) {
        apiclient::Client wire_client(net);
        int64_t& now = wire_client.now;
        sim::CoapEndpoint& client = wire_client.ep;
        auto deliver = [&] { wire_client.Deliver(); };
        Knob(net, 128);
        OS_SleepMs(600);  // past the quiet time of that change
        deliver();
        sim::CoapEndpoint::RequestOptions observe;
        observe.extra.push_back({cw::kObserve, {}});
        const size_t x = client.Request(now, cw::kGet, "audio/v0/volume", {}, observe);
        deliver();
        const auto& seen = client.exchange(x).responses;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(IdValue(seen[0].payload), 50u);

        Knob(net, 131);  // 51 percent
        deliver();
        EXPECT_EQ(seen.size(), 1u) << "one percent is not told";

        Knob(net, 153);  // 60 percent
        deliver();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(IdValue(seen[1].payload), 60u);

        Knob(net, 178);  // 70 percent
        OS_SleepMs(100);
        Knob(net, 204);  // 80 percent
        deliver();
        EXPECT_EQ(seen.size(), 2u) << "quiet";
        OS_SleepMs(500);
        deliver();
        ASSERT_EQ(seen.size(), 3u) << "one more at the end of the quiet time";
        EXPECT_EQ(IdValue(seen[2].payload), 80u);
        OS_SleepMs(1000);
        deliver();
        EXPECT_EQ(seen.size(), 3u);

        // Another client's PUT is told to the observer too, once the level
        // has changed.
        EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/volume", IdBody(30)).code, cw::Code(2, 4));
        Drive(net);
        deliver();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(IdValue(seen[3].payload), 30u);
    });
}

TEST(ApiAudio, OutputIsClaimedAndReleasedThroughTheSharedOutput) {
    OnAudio([](Net& net) {
        EXPECT_FALSE(OutputActive(net.Get("audio/v0/output").payload));
        EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/output").code, k201);
        EXPECT_EQ(CP_GetSharedOutputOwner(), API_AUDIO_OUTPUT_CLIENT) << "granted in the \"CP task\"";
        EXPECT_TRUE(OutputActive(net.Get("audio/v0/output").payload));
        EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/output").code, cw::Code(2, 4)) << "held";
        EXPECT_EQ(net.Exchange(cw::kDelete, "audio/v0/output").code, cw::Code(2, 2));
        EXPECT_EQ(CP_GetSharedOutputOwner(), CP_SHARED_OUTPUT_NONE);
        EXPECT_FALSE(OutputActive(net.Get("audio/v0/output").payload)) << "the claim ended (5)";

        // Another node holds the output: the claim is answered 3 and the
        // flag stays clear.
        CP_RequestSharedOutput(9, nullptr);
        net.Pump();
        EXPECT_EQ(net.Exchange(cw::kPut, "audio/v0/output").code, k201);
        EXPECT_FALSE(OutputActive(net.Get("audio/v0/output").payload));
    });
}

}  // namespace

}  // namespace api_audio_test
