// The received data router and the received-data records: the 84-byte
// record built from 0x0C37, its classification, who gets the indication,
// the call record 0x1C13 of a received data call and the talker
// information of a received status.
#include "data_services/rds_router.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_session_job.h"
#include "pers/pers_slots.h"
#include "pers/pers_startup.h"
#include "system/be_bytes.h"
#include "data_services/rds_store.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace rds_router_test {

namespace {

RDS_ReceivedDataInd Ind(uint32_t system_kind, uint32_t address_type, uint32_t subtype, uint32_t event) {
    RDS_ReceivedDataInd i{};
    i.call_word = 0x00010002;
    i.channel = 0;
    i.system_kind = system_kind;
    i.address_type = address_type;
    i.address_subtype = subtype;
    i.event_type = event;
    return i;
}

// The numbers the "PERS task" was sent since the last look, 0x0C37 run
// through the router first; the bodies of those in `keep`.
std::vector<uint16_t> Route(std::vector<std::vector<uint8_t>>* kept = nullptr, uint16_t keep = 0) {
    std::vector<uint16_t> seen;
    bool any = true;
    while (any) {
        any = drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                  seen.push_back(msg->number);
                  const auto* b = reinterpret_cast<const uint8_t*>(msg);
                  if (msg->number == RDS_MSG_RECEIVED_DATA) RDS_OnReceivedData(msg);
                  if (msg->number >= RDS_MSG_JOB_CHANNEL && msg->number <= RDS_MSG_JOB_QUEUED) {
                      RDS_HandleDataJobMessage(msg->number);
                  }
                  if (kept != nullptr && msg->number == keep) kept->emplace_back(b, b + msg->length);
              }) != 0;
        any = jobtest::Serve() || any;
        RDS_DataJobView v{};
        RDS_DataJobGetView(&v);
        if (v.state == RDS_JOB_CALLING) {  // call processing: the call request is out
            PERS_SlotRelease(RDS_GetCallRequestSlot());  // call processing's answer is not the test's
            RDS_ResetCallRequest();
            RDS_DataJobOnCallSent();
            any = true;
        }
    }
    return seen;
}

bool Has(const std::vector<uint16_t>& v, uint16_t n) {
    for (uint16_t x : v) {
        if (x == n) return true;
    }
    return false;
}

template <class F>
void OnRouter(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        RDS_DataJobInit();
        RDS_SetAlarmActiveForTest(false);
        RDS_ClearDialCallActive();
        SYSERR_ResetForTest();
        jobtest::RadioOn(1);
        Route();
        (*b)();
        RDS_DataJobInit();
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

using Router = chtest::ChannelFixture;
using RouterRecord = chtest::ChannelFixture;

// Repeats on with an answer wanted on entry 0: a job waits for the answer.
class RouterJob : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011512, 0, {1}).Set(0x011520, 0, {0}).Set(0x011533, 0, {5}).Set(0x011534, 0, {0});
    }
};

TEST_F(RouterRecord, DigitCountsUseOnlyTheirThirteenBytes) {
    RDS_ReceivedDataInd i = Ind(1, 1, 0, 0);
    i.source_count = 200;
    i.second_count = 200;
    std::memset(i.source_digits, '1', sizeof i.source_digits);
    std::memset(i.second_digits, '2', sizeof i.second_digits);
    RDS_IncomingRecord r;
    std::memset(&r, 0xEE, sizeof r);
    RDS_BuildIncomingRecord(&i, &r);
    EXPECT_EQ(r.bytes36[3], 13);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.block), 13), std::string(13, '1'));
    EXPECT_EQ(r.block_length, 0) << "nothing past the field";
    EXPECT_EQ(r.digit_count, 13);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.digits), 13), std::string(13, '2'));
    EXPECT_EQ(r.word56, 1111111111111u % (uint64_t{1} << 32)) << "the decimal value, in 32 bits";
}

TEST_F(RouterRecord, FixedFieldsAndTheStatusNumber) {
    struct Case {
        uint8_t coding, a, b, number;
    };
    static const Case cases[] = {{1, 15, 0, 15}, {1, 16, 0, 100}, {2, 4, 2, 42}, {2, 10, 0, 100}, {0, 3, 3, 100}};
    for (const Case& c : cases) EXPECT_EQ(DB_DecodeStatusNumber(c.coding, c.a, c.b), c.number);
    RDS_ReceivedDataInd i = Ind(4, 2, 0, 2);
    i.source_number = 0x123456;
    i.extra = 9;
    RDS_IncomingRecord r;
    RDS_BuildIncomingRecord(&i, &r);
    EXPECT_EQ(r.system_kind, 4u);
    EXPECT_EQ(r.direction, 2u) << "address class of type 2";
    EXPECT_EQ(r.addressing, 2u) << "event form";
    EXPECT_EQ(r.kind, RDS_NO_STATUS_NUMBER);
    EXPECT_EQ(r.word32, RDS_STATUS_CODE_NONE);
    EXPECT_EQ(r.word56, 0x123456u);
    EXPECT_EQ(r.word76, 9u);
}

TEST_F(RouterRecord, StatusClassification) {
    struct Case {
        uint32_t address_type, subtype, code;
        uint32_t cls, sub;
    };
    static const Case cases[] = {
        {2, 0, 15, 4, 0}, {2, 0, 21, 4, 0}, {2, 0, 11, 1, 5}, {2, 0, 3, 1, 1}, {3, 0, 18, 4, 0},
        {3, 0, 3, 1, 2},  {1, 0, 0, 1, 3},  {1, 0, 1, 5, 0},  {1, 0, 7, 4, 0}, {1, 0, 11, 1, 4},
        {1, 0, 12, 1, 0}, {2, 1, 15, 2, 1},
    };
    for (const Case& c : cases) {
        RDS_ReceivedDataInd i = Ind(1, c.address_type, c.subtype, 1);
        i.status_coding = 1;
        i.status_a = 5;  // a status number is present
        RDS_IncomingRecord r;
        RDS_BuildIncomingRecord(&i, &r);
        r.word32 = c.code;
        RDS_SetLastReceivedData(&i);
        RDS_ClassifyIncoming(&r);
        EXPECT_EQ(r.call_class, c.cls) << c.address_type << "/" << c.code;
        EXPECT_EQ(r.service_type, c.sub) << c.address_type << "/" << c.code;
    }
}

TEST_F(RouterRecord, OtherEventTypesClassifyByTheirOwnRule) {
    struct Case {
        uint32_t system_kind, address_type, subtype, event;
        uint32_t cls, sub;
    };
    static const Case cases[] = {
        {1, 2, 2, 0, 0, 5}, {1, 4, 0, 0, 2, 2}, {1, 1, 0, 3, 2, 0}, {1, 1, 0, 4, 6, 6},
        {1, 1, 0, 6, 6, 2}, {1, 1, 0, 7, 6, 3}, {1, 1, 0, 8, 6, 4}, {1, 1, 0, 5, 0, 0},
        {4, 1, 2, 4, 6, 4}, {4, 2, 2, 4, 6, 5},
    };
    for (const Case& c : cases) {
        RDS_ReceivedDataInd i = Ind(c.system_kind, c.address_type, c.subtype, c.event);
        RDS_IncomingRecord r;
        RDS_BuildIncomingRecord(&i, &r);
        RDS_SetLastReceivedData(&i);
        RDS_ClassifyIncoming(&r);
        EXPECT_EQ(r.call_class, c.cls) << c.event << "/" << c.address_type;
        EXPECT_EQ(r.service_type, c.sub) << c.event << "/" << c.address_type;
    }
}

TEST_F(Router, SystemKind3NeverReachesTheDispatcher) {
    OnRouter([] {
        RDS_ReceivedDataInd i = Ind(3, 1, 0, 4);
        RDS_PostReceivedData(&i);
        EXPECT_FALSE(Has(Route(), 0x2C49)) << "system kind 3";
        i.system_kind = 1;
        RDS_PostReceivedData(&i);
        EXPECT_TRUE(Has(Route(), 0x2C49)) << "the dispatcher tells the call list";
    });
}

// A received individual status whose status code is 14 goes to the
// received message store, which drops the stored calls of its source; one
// of a group address, or from another source, leaves them.
TEST_F(Router, AnIndividualStatusOfCode14DropsTheSourcesStoredCalls) {
    OnRouter([] {
        RDS_StoreResetForTest();
        RDS_StoreConfig c{};
        c.reset = 1;
        c.mode = 1;
        RDS_StoreStart(&c);
        for (const uint32_t source : {7u, 8u}) {
            RDS_ReportRecord call{};
            call.add = 1;
            call.addrValue = source;
            call.partyWord = source;
            RDS_BuildReportRecord(&call);
        }
        Route();
        ASSERT_EQ(RDS_StoreCount(), 2u);
        const auto status = [](uint32_t address_type, const char* source) {
            RDS_ReceivedDataInd i = Ind(3, address_type, 0, 1);  // kind 3: the radio's own services only
            i.status_coding = 1;
            i.status_a = 3;  // status 3, the default code 14
            i.source_count = static_cast<uint8_t>(std::strlen(source));
            std::memcpy(i.source_digits, source, i.source_count);
            RDS_PostReceivedData(&i);
            Route();
        };
        status(2, "7");  // a group status
        status(1, "9");  // another source
        EXPECT_EQ(RDS_StoreCount(), 2u);
        status(1, "7");
        EXPECT_EQ(RDS_StoreCount(), 1u);
        RDS_StoreResetForTest();
    });
}

// A system-kind-4 indication's status entry (0x011550 of its channel)
// becomes the received message store's visibility mask, through call
// processing and a call-message to the "PERS task".
class RouterStatusEntry : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011550, 0, {0x000C});  // texts (bit 2) and long texts (bit 3)
    }
};

TEST_F(RouterStatusEntry, ASystemKind4IndicationSetsTheStoresVisibilityMask) {
    OnRouter([] {
        RDS_StoreSetVisibilityMask(0);
        RDS_ReceivedDataInd i = Ind(4, 2, 0, 2);
        RDS_PostReceivedData(&i);
        Route();
        EXPECT_TRUE(RDS_StoreIsVisible(2, 0));
        EXPECT_TRUE(RDS_StoreIsVisible(3, 0));
        EXPECT_FALSE(RDS_StoreIsVisible(1, 0));
        // Other system kinds leave the mask alone.
        RDS_StoreSetVisibilityMask(0);
        i = Ind(1, 2, 0, 2);
        RDS_PostReceivedData(&i);
        Route();
        EXPECT_FALSE(RDS_StoreIsVisible(2, 0));
        RDS_StoreResetForTest();
    });
}

TEST_F(Router, AnActiveAlarmTakesTheIndicationFirst) {
    OnRouter([] {
        RDS_SetAlarmActiveForTest(true);
        RDS_ReceivedDataInd i = Ind(1, 1, 0, 1);  // a status without number stops the alarm
        RDS_PostReceivedData(&i);
        EXPECT_FALSE(Has(Route(), 0x2C49));
        EXPECT_FALSE(RDS_IsAlarmActive());
    });
}

TEST_F(Router, RecordOfAReceivedCallOfCode7) {
    OnRouter([] {
        RDS_DataCallIndication ind{};
        ind.indication_code = 7;
        ind.system_code = 1;
        ind.source = 55;
        RDS_RecordIncomingDataCall(&ind);
        std::vector<std::vector<uint8_t>> records;
        Route(&records, 0x1C13);
        ASSERT_EQ(records.size(), 1u);
        const uint8_t* R = records[0].data() + 12;
        EXPECT_EQ(be::Get16(R + 28), 0x211);
        EXPECT_EQ(be::Get32(R + 8), 3u);
        EXPECT_EQ(be::Get32(R + 32), 1u);
        EXPECT_EQ(be::Get32(R + 12) & 0x80, 0x80u) << "not system code 4";
    });
}

// Party C's entry text is asked of the channel's personality: channel 1
// links to personality 0 (kind 0, no entry text); personality 1, of kind 1
// without an entry list, would be reported as damaged.
class RouterPersonality : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011526, 1, {1});
    }
};

TEST_F(RouterPersonality, PartyCsEntryTextComesFromTheChannelsPersonality) {
    OnRouter([] {
        RDS_DataCallIndication ind{};
        ind.indication_code = 7;
        ind.system_code = 1;
        ind.channel = 1;
        ind.source = 55;
        RDS_RecordIncomingDataCall(&ind);
        Route();
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
            EXPECT_NE(SYSERR_RecentAt(i)->code, RDS_ERR_ENTRY_TEXT);
        }
    });
}

TEST_F(Router, ASpecialUnitOnSystemCode4MarksTheDialCallAndClearsPartyA) {
    struct Case {
        uint32_t source;
        bool special;
    };
    static const Case cases[] = {{0xFFFEE0, true}, {0xFFFEEF, true}, {0xFFFEDF, false}, {0xFFFEF0, false}};
    for (const Case& c : cases) EXPECT_EQ(RDS_IsSpecialUnit(c.source), c.special) << c.source;
    OnRouter([] {
        RDS_DataCallIndication ind{};
        ind.indication_code = 10;
        ind.system_code = 4;
        ind.source = 0xFFFEE5;
        ind.bytes34[3] = 3;
        std::memcpy(ind.block38, "123", 3);
        RDS_RecordIncomingDataCall(&ind);
        std::vector<std::vector<uint8_t>> records;
        Route(&records, 0x1C13);
        ASSERT_EQ(records.size(), 1u);
        const uint8_t* R = records[0].data() + 12;
        EXPECT_TRUE(RDS_IsDialCallActive());
        EXPECT_EQ(be::Get32(R + 24), 7u);
        EXPECT_EQ(be::Get32(R + 20), 5u) << "code 10";
        for (uint32_t k = 0; k < 184; ++k) ASSERT_EQ(R[60 + k], 0) << "party A byte " << k;
    });
}

TEST_F(Router, AStatusFromAnUnknownSourceShowsItsHexDigits) {
    OnRouter([] {
        uint8_t p[RDS_RECEIVED_PAYLOAD_BYTES] = {};
        be::Put16(p + 2, 0);  // channel
        be::Put32(p + 4, 4);  // status
        be::Put32(p + 8, 0xAB);
        RDS_StartReceivedIndication(p);
        std::vector<std::vector<uint8_t>> talker;
        Route(&talker, 0x1C20);
        ASSERT_EQ(talker.size(), 1u);
        const uint8_t* from = talker[0].data() + 20;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(from + 1), from[0]), "00AB");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(from + 53), from[52]), "00AB");
    });
}

// A group text names its sender as the contacts of the channel's
// personality give it: channel 4 (DMR) links to personality 1, whose kind-4
// network 7 holds the contact "Patrol" for unit 2001 (channel 4 is no
// personality record: looked up there, the number would name nobody).
class RouterContact : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011550, 1, {7}).Set(0x015509, 0, {1});
        c.Set(0x01BE00, 2, {'P', 'a', 't', 'r', 'o', 'l'}).Set(0x01BE03, 2, {0xFFFF}).Set(0x01BE04, 2, {2});
        c.Set(0x01BE06, 2, {0xFFFF}).Set(0x01C000, 2, {2}).Set(0x01C003, 2, {4}).Set(0x01C004, 2, {7});
        c.Set(0x01C005, 2, {2001});
    }
};

TEST_F(RouterContact, AGroupTextNamesItsSenderFromTheChannelsPersonality) {
    OnRouter([] {
        PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
        UILIST_DirRebuildIndex();
        Route();
        ASSERT_TRUE(UILIST_DirIndexReady());
        uint8_t p[RDS_RECEIVED_PAYLOAD_BYTES] = {};
        be::Put16(p + 2, 4);     // channel
        be::Put32(p + 4, 6);     // group
        be::Put32(p + 8, 2001);  // source
        p[13] = 4;
        std::memcpy(p + 14, "2001", 4);
        RDS_StartReceivedIndication(p);
        std::vector<std::vector<uint8_t>> talker;
        Route(&talker, 0x1C20);
        ASSERT_EQ(talker.size(), 1u);
        const uint8_t* from = talker[0].data() + 20;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(from + 1), from[0]), "Patrol");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(from + 53), from[52]), "2001");
    });
}

// An individual text on a channel whose index is past the personality
// records: the entry text is looked up on the channel's personality, and the
// talker information goes out (a DMR call on channel 4 stopped the radio).
TEST_F(Router, AnIndividualTextOnAHighChannelIndexIsAnnounced) {
    OnRouter([] {
        for (uint16_t channel : {0, 4}) {
            uint8_t p[RDS_RECEIVED_PAYLOAD_BYTES] = {};
            be::Put16(p + 2, channel);
            be::Put32(p + 4, 1);  // individual
            p[12] = 7;
            RDS_StartReceivedIndication(p);
            std::vector<std::vector<uint8_t>> talker;
            Route(&talker, 0x1C20);
            EXPECT_EQ(talker.size(), 1u) << channel;
        }
    });
}

TEST_F(RouterJob, AStatusWhileAJobWaitsAnswersItAndItFinishesDone) {
    OnRouter([] {
        RDS_SetCurrentEntryForTest(0);
        RDS_DataJobRequest job{};
        RDS_CallRequestParams p{};
        p.call_type = 3;
        std::memcpy(job.params, &p, sizeof p);
        job.job_word = 5;
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Route();
        ASSERT_TRUE(RDS_IsWaitingForAnswer());
        // A status from the air (sub-type 3, coding 1, status 12): the job
        // takes it, the dispatcher does not see it.
        RDS_ReceivedDataInd i = Ind(1, 1, 3, 1);
        i.status_coding = 1;
        i.status_a = 7;
        RDS_PostReceivedData(&i);
        EXPECT_FALSE(Has(Route(), 0x2C49));
        RDS_DataJobView v{};
        RDS_DataJobGetView(&v);
        EXPECT_EQ(v.state, RDS_JOB_IDLE);
        EXPECT_EQ(v.result_kind, 0u) << "done";
        EXPECT_EQ(v.answered, 1);
        EXPECT_FALSE(RDS_IsWaitingForAnswer());
        // Without a job waiting the same status goes to the dispatcher.
        RDS_PostReceivedData(&i);
        EXPECT_TRUE(Has(Route(), 0x2C49));
        RDS_SetCurrentEntryForTest(0xFFFF);
    });
}

}  // namespace

}  // namespace rds_router_test
