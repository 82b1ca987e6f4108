// The conventional emergency on a radio on channel 1: the controller's
// requests and top machine, the stop and exit sequences, the channel switch
// with its kind-31 transaction, the alarm transfers and the voice cycles.
#include "data_services/rds_emergency.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <string>
#include <vector>

#include "data_services/rds_emg_alarm.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/standin_emg_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/util_standin_log.h"
#include "pers/pers_slots.h"
#include "tests/data_services/rds_out_support.h"
#include "tests/drivers/board_start.h"

namespace rds_emergency_test {

namespace {

using rdsout::Seen;

// Call processing as the request slots hear it: a call request 0x1809 (an
// alarm transfer's call) is accepted and completes (or fails with
// `fail_bits`), a voice call 0x1804 is accepted and runs until its slot is
// cancelled (0x1806), which completes it.
struct CpModel {
    bool answer = true;
    uint32_t fail_bits = 0;
    size_t seen = 0;
};
CpModel& Model() {
    static CpModel m;
    return m;
}

void Reply(uint16_t number, uint8_t slot, uint32_t word = 0) {
    std::vector<uint8_t> body{slot, 0, 0, 0, 0, 0, 0, 0};
    be::Put32(body.data() + 4, word);
    chtest::PostToPers(number, body);
}

bool AnswerCp() {
    auto& log = jobtest::CpLog();
    bool any = false;
    for (; Model().seen < log.size(); ++Model().seen) {
        if (!Model().answer) continue;
        const auto& m = log[Model().seen];
        if (m.body.size() < 5) continue;
        const uint8_t slot = m.body[4];
        if (m.number == RDS_MSG_CP_REQUEST_1809) {
            Reply(PERS_MSG_SLOT_ACCEPTED, slot);
            if (Model().fail_bits != 0) {
                Reply(PERS_MSG_SLOT_FAILED, slot, Model().fail_bits);
            } else {
                Reply(PERS_MSG_SLOT_DONE, slot);
            }
            any = true;
        } else if (m.number == RDS_MSG_CP_REQUEST_1804) {
            Reply(PERS_MSG_SLOT_ACCEPTED, slot);
            any = true;
        } else if (m.number == PERS_MSG_SLOT_REQUEST) {
            Reply(PERS_MSG_SLOT_DONE, slot);
            any = true;
        }
    }
    return any;
}

// Everything the "PERS task" takes is recorded; the data services' and the
// emergency's own numbers are routed; the "CP task" is served and answered.
void Pump() {
    bool again = true;
    while (again) {
        again = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
                    const auto* b = reinterpret_cast<const uint8_t*>(msg);
                    rdsout::Log().push_back(Seen{msg->number, std::vector<uint8_t>(b, b + msg->length)});
                    const uint16_t n = msg->number;
                    if ((n >> 8) == 0x14 || (n >> 8) == 0x0C || n == RDS_MSG_EMG_REQUEST) drvtest::RoutePers(msg);
                }) != 0;
        again = jobtest::Serve() || again;
        again = AnswerCp() || again;
    }
}

void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

std::vector<uint16_t> PersNumbers() {
    std::vector<uint16_t> out;
    for (const Seen& s : rdsout::Log()) out.push_back(s.number);
    return out;
}
std::vector<uint16_t> CpNumbers() {
    std::vector<uint16_t> out;
    for (const auto& m : jobtest::CpLog()) out.push_back(m.number);
    return out;
}

std::string Hex(const std::vector<uint16_t>& v) {
    std::string s;
    char b[8];
    for (uint16_t n : v) {
        snprintf(b, sizeof b, "%04X ", n);
        s += b;
    }
    return s;
}

RDS_EmergencyView View() {
    RDS_EmergencyView v{};
    RDS_GetEmergencyView(&v);
    return v;
}

void Request1C88(uint32_t request) {
    std::vector<uint8_t> body{8, 1, 8, 1, 0, 0, 0, 0};
    be::Put32(body.data() + 4, request);
    chtest::PostToPers(RDS_MSG_EMG_REQUEST, body);
    Pump();
}

class Emergency : public rdsout::Fixture {};

void OnEmergency(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    rdsout::OnRadio([] {
        boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);  // the audio mode's headset request waits there
        Model() = CpModel{};
        jobtest::CpLog().clear();
        RDS_EmergencyInit();
        b();
        RDS_EmergencyInit();
    });
}

void CpReady() {
    chtest::PostToPers(0x0C0D);
    Pump();
}

// The fixture has no DSP: the calls ask for an audio mode call processing
// refuses (reported), so no DSP message is sent.
void Base(chtest::ConfigEdit& c) { c.Set(RDS_PARAM_EMG_AUDIO_MODE, 0, {3}); }

void Full(chtest::ConfigEdit& c) {
    Base(c);
    c.Set(RDS_PARAM_EMG_PERMITTED, 0, {1})
        .Set(RDS_PARAM_ALARM_MODE, 0, {2})
        .Set(RDS_PARAM_ALARM_LIMIT, 0, {3})
        .Set(RDS_PARAM_ALARM_INTERVAL, 0, {2000})
        .Set(0x013515, 0, {1})
        .Set(RDS_PARAM_VOICE_MODE, 0, {2})
        .Set(RDS_PARAM_VOICE_LIMIT, 0, {2})
        .Set(RDS_PARAM_VOICE_CALL, 0, {5})
        .Set(RDS_PARAM_VOICE_PAUSE, 0, {3});
}

TEST_F(Emergency, Explore) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        Request1C88(0);
        CpReady();
        RunFor(30000);
        printf("PERS %s\nCP %s\nstate %u\n", Hex(PersNumbers()).c_str(), Hex(CpNumbers()).c_str(), View().state);
    });
}

}  // namespace

}  // namespace rds_emergency_test
