// A radio that only listens on an analog FFSK channel, beside a scripted
// FFSK station on the air: the link claims the signalling channel, the
// modem receive is configured with the link's sync word, and the station's
// data block reaches the "PERS task" as 0x0C25 with the block's words in the
// link's buffer. A block on another frequency is not heard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_seq_support.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "sim/air/air_world.h"
#include "system/be_bytes.h"

namespace ffsk_listening_test {

namespace {

using dsptest::Dsp;

constexpr uint32_t kChannelHz = seqtest::kHz;
constexpr uint64_t kOffset = 5000000000;  // air time at the boot's time 0

uint16_t g_buffer[300];

struct PersMsg {
    uint16_t number;
    std::vector<uint8_t> bytes;
};

std::vector<PersMsg> TakePers() {
    std::vector<PersMsg> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        out.push_back({msg->number, std::vector<uint8_t>(b, b + msg->length)});
    });
    return out;
}

void AttachBuffer() {
    uint8_t m[20] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, OS_PtrToU32(g_buffer));
    be::Put16(m + 12, 300);
    FFSK_AttachBuffer(reinterpret_cast<OS_Message*>(m));
}

TEST(FfskListening, StationBlockBecomesTheLinksBlockMessage) {
    const std::vector<uint8_t> data = {0x73, 0x00, 0x41, 0x42, 0x43};
    for (const bool same_channel : {true, false}) {
        const auto r = seqtest::OnRadio([&] {
            for (uint16_t& w : g_buffer) w = 0xC0DE;
            DSP_SetMessageTarget(74, SIG_DeliverRxWords);  // another test may have taken it
            seqtest::StartRadio();
            sim::air::PlatformClock clock(kOffset);
            sim::air::Medium medium(clock);
            sim::RadioAttachment::Config rc;
            rc.station = sim::kRadioStation;
            rc.air_offset_us = kOffset;
            rc.synth = sim::ConfiguredSynthParams();
            sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), rc);
            sim::FfskStationConfig sc;
            sc.id = 3;
            sc.freq_hz = same_channel ? kChannelHz : kChannelHz + 25000;
            sc.level_dbm = -60;
            sc.sends.push_back({clock.Now() + 300000, data, "at +0.3 send 7300414243"});
            std::vector<std::string> log;
            sim::FfskStation station(medium, sc, [&log](const std::string& s) { log.push_back(s); });

            // Tuned to the channel, never keyed; the link owns the signalling
            // channel and the modem receives.
            ASSERT_EQ(IOTXRX_LoadRxObject(seqtest::RxObject(kChannelHz)), 1u);
            SIG_OwnerResetForTest();
            CP_SigAdapterResetForTest();
            FFSK_ResetForTest();
            SIG_SwitchboardResetForTest();
            SIG_SetType(SIG_TYPE_FFSK);
            IO_AudioResetForTest();
            IO_AudioInit();
            IO_CodecEnterMode1();
            AttachBuffer();
            ASSERT_EQ(SIG_GetChannelOwner(), FFSK_OWNER);
            ASSERT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
            CP_RequestAudioPath4();
            CP_SigRxStart();
            EXPECT_TRUE(Dsp().modem_receiving());
            TakePers();

            std::vector<PersMsg> pers;
            for (int i = 0; i < 40; ++i) {  // 0.8 s
                dsptest::Settle(2);
                drvtest::RunCalls(OS_TASK_CP);
                drvtest::RunCalls(OS_TASK_IO_HI);
                for (auto& m : TakePers()) pers.push_back(std::move(m));
            }
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(" send AAAA AAAA 3B28 0005 7300 4142 4355 "), std::string::npos) << log[0];
            std::vector<uint16_t> numbers;
            for (const auto& m : pers) numbers.push_back(m.number);
            if (!same_channel) {
                EXPECT_TRUE(numbers.empty()) << numbers.size();
                EXPECT_EQ(g_buffer[0], 0xC0DE);
                return;
            }
            ASSERT_GE(numbers.size(), 2u);
            EXPECT_EQ(numbers[0], FFSK_EVT_RX_STARTED);
            EXPECT_EQ(numbers[1], FFSK_MSG_BLOCK);
            const uint8_t* b = pers[1].bytes.data();
            ASSERT_EQ(pers[1].bytes.size(), FFSK_BLOCK_MSG_LENGTH);
            EXPECT_EQ(be::Get32(b + 8), OS_PtrToU32(g_buffer));
            EXPECT_EQ(b[12], 1);
            // Sync, count, three data words and the check word.
            const std::vector<uint16_t> words = sim::FfskBlockWords(data, sim::kFfskBlockSync, 0);
            EXPECT_EQ(be::Get16(b + 14), words.size());
            EXPECT_EQ(std::vector<uint16_t>(g_buffer, g_buffer + words.size() + 1),
                      [&] {
                          auto w = words;
                          w.push_back(0xC0DE);
                          return w;
                      }());
        });
        EXPECT_FALSE(r.fatal) << same_channel;
        SIG_OwnerResetForTest();
        FFSK_ResetForTest();
        CP_SigAdapterResetForTest();
    }
}

}  // namespace

}  // namespace ffsk_listening_test
