// The capability module's update: the records of a channel as a
// registered-handler table (key = type, id = method), answered with 0x1C3F
// for the update's argument as the key, its word as the answer's first byte
// and its flag as the force: a forced update with no record of that type
// still answers, with dial kind 11 and a zero record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pers/pers_capabilities.h"
#include "pers/pers_requests.h"
#include "signalling/dial/sig_dial_caps.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace pers_capabilities_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Answers() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        if (m->number == PERS_MSG_HANDLER_RECORD) out.emplace_back(p, p + m->length);
    });
    return out;
}

TEST(PersCapabilities, AnUpdateAnswersTheRecordOfItsTypeOrForcedKind11) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SYSERR_ResetForTest();
        SIG_DialCapability records[SIG_DIAL_RECORDS]{};
        records[0].type = 1;
        records[0].method = 2;
        records[0].maxDigits = 9;
        records[1].type = 2;
        records[1].method = 0;
        records[1].maxDigits = 7;
        const struct {
            const char* what;
            uint32_t count, arg, word, flag;
            int a;       // the answer's first byte (-1: no answer)
            uint8_t id;  // its dial kind
            uint8_t first;  // the record's first byte (the type's maxDigits; 0 for a zero record)
        } cases[] = {
            {"type 1", 2, 1, 0, 0, 0, 2, 9},
            {"type 2 with word 5", 2, 2, 5, 0, 5, 0, 7},
            {"type 2 forced", 2, 2, 0, 1, 0, 0, 7},
            {"no type 3, not forced", 2, 3, 0, 0, -1, 0, 0},
            {"no type 3, forced", 2, 3, 6, 1, 6, 11, 0},
            {"no records, forced (a channel without dial capabilities)", 0, 1, 0, 1, 0, 11, 0},
            {"no records, not forced", 0, 1, 0, 0, -1, 0, 0},
            {"key 0, not forced", 2, 0, 0, 0, -1, 0, 0},
            {"key 0, forced", 2, 0, 0, 1, 0, 11, 0},
        };
        for (const auto& c : cases) {
            PERS_CapabilityResetForTest();
            Answers();
            PERS_CapabilityUpdate(records, c.count, c.arg, c.word, c.flag);
            const auto sent = Answers();
            ASSERT_EQ(sent.size(), c.a < 0 ? 0u : 1u) << c.what;
            if (c.a < 0) continue;
            ASSERT_EQ(sent[0].size(), 100u) << c.what;
            EXPECT_EQ(sent[0][12], c.a) << c.what;
            EXPECT_EQ(sent[0][13], c.id) << c.what;
            EXPECT_EQ(sent[0][16], c.first) << c.what;
        }
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

}  // namespace

}  // namespace pers_capabilities_test
