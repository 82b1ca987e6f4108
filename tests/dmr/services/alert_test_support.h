// Helpers of the alert and status tests: database 1 loaded (layer 2 reads
// its external-link field at every open), the service hooks recorded, the
// CSBKs the radio puts on the air read back field by field, and the
// messages to the "PERS task" collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "net/dialup.h"
#include "system/os_ptr32.h"
#include "tests/dmr/services/svc_support.h"
#include "tests/storage/db_test_support.h"

namespace alerttest {

using namespace svctest;

// Database 1 with the fields a session reads: the external-link field (0:
// layer 2's first table) and call processing's two DMR options.
class AlertFixture : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 0);
        // Call processing's DMR options 0x01261E and 0x01261F, both 0.
        b.AddTable(0x26, 1, dbtest::Fields({{0x1E, codeplug::FieldSpec{8, 1}}, {0x1F, codeplug::FieldSpec{8, 1}}}))
            .Set(0x1E, 0, 0, 0)
            .Set(0x1F, 0, 0, 0);
        ASSERT_TRUE(Load(b));
    }
};

// A received positive answer (T3_MSG_ACK) from `source` to this radio's
// CSBK of the opcode, built as the other radio would.
inline void AckFrom(uint32_t source, uint8_t opcode) {
    T3_AckFields f{};
    f.flag = 1;
    f.code = opcode;
    f.target = kOwn;
    f.source = source;
    DeliverPdu(T3_MSG_ACK, f, source);
}

// A CSBK as it went on the air: opcode, FID, bits 17-32 and the two
// addresses (bits 33-56 and 57-80).
struct Csbk {
    uint32_t opcode;
    uint32_t fid;
    uint32_t payload;
    uint32_t first;
    uint32_t second;
    bool operator==(const Csbk&) const = default;
};
inline Csbk Parse(const uint8_t* b) {
    return {T3_GetBits(b, 12, 3, 6), T3_GetBits(b, 12, 9, 8), T3_GetBits(b, 12, 17, 16), T3_GetBits(b, 12, 33, 24),
            T3_GetBits(b, 12, 57, 24)};
}
inline std::ostream& operator<<(std::ostream& os, const Csbk& c) {
    return os << std::hex << "{op " << c.opcode << " fid " << c.fid << " payload " << c.payload << " first "
              << c.first << " second " << c.second << "}" << std::dec;
}
// Acknowledgement (opcode 0x20): flag bit 17, acknowledged opcode 19-24.
inline uint32_t AckFlag(const Csbk& c) { return c.payload >> 15 & 1; }
inline uint32_t AckedOpcode(const Csbk& c) { return c.payload >> 8 & 0x3F; }
// NACK (opcode 0x26): source type bit 18, service type 19-24, reason 25-32.
inline uint32_t NackSourceType(const Csbk& c) { return c.payload >> 14 & 1; }
inline uint32_t NackService(const Csbk& c) { return c.payload >> 8 & 0x3F; }
inline uint32_t NackReason(const Csbk& c) { return c.payload & 0xFF; }

constexpr uint32_t kOpPreamble = 0x3D;

// What was recorded: results, indications, the CSBKs sent (preamble CSBKs
// apart) and the "PERS task"'s messages.
struct World {
    std::vector<DMR_SvcResult> results;
    std::vector<DMR_SvcIndication> indications;
    std::vector<Csbk> sent;
    std::vector<std::vector<uint8_t>> pers;
    size_t seen = 0;
};
inline World& W() {
    static World w;
    return w;
}
inline void OnResult(const DMR_SvcResult* r) { W().results.push_back(*r); }
inline void OnIndication(const DMR_SvcIndication* i) { W().indications.push_back(*i); }

// Installs the result hook and, unless told otherwise, the indication hook
// (as the "PERS task" module's client record does).
inline void Hooks(bool indication = true) {
    DMR_SvcClientRecord record{};
    record.word[3] = indication ? OS_FnToU32(OnIndication) : 0;
    record.word[4] = OS_FnToU32(OnResult);
    DMR_SvcPostClientRecord(&record);
    RunCp();
}

inline void Take() {
    const std::vector<SentBurst> all = SentBursts();
    for (size_t i = W().seen; i < all.size(); ++i) {
        if (all[i].type != DMR_L2_BURST_CK) continue;
        const Csbk c = Parse(all[i].bytes.data());
        if (c.opcode != kOpPreamble) W().sent.push_back(c);
    }
    W().seen = all.size();
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        W().pers.emplace_back(b, b + m->length);
    });
}

// Lets virtual time pass in ticks of 10 ms, the "CP task" running and the
// air and the "PERS task"'s queue read after each tick.
inline void Elapse(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        RunCp();
        Take();
        dsptest::Settle(1);
    }
    RunCp();
    Take();
}

// The "PERS task"'s messages of one number.
inline std::vector<std::vector<uint8_t>> Pers(uint16_t number) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : W().pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The session running on the default channel with the hooks installed and
// the recorders empty.
inline void Begin(Channel& ch, bool indication = true) {
    Fresh();
    StartSession(ch);
    Hooks(indication);
    Elapse(0);
    W() = World{};
    W().seen = SentBursts().size();
}

// Runs the body on the DSP-backed board; at its end the request sender and
// the session let go of what they still hold, in this boot's heap (a later
// boot's heap is another; and later tests expect no session).
inline Result OnAir(std::function<void()> body) {
    return OnDsp([body = std::move(body)] {
        struct Tidy {
            ~Tidy() {
                DMR_SvcRequestResetForTest();
                DMR_SvcSessionResetForTest();
            }
        } tidy;
        body();
    });
}

}  // namespace alerttest
