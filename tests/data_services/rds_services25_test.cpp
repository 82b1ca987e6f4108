// Data services 2 to 5: the context types of service 2 and its indication,
// the results the services post (0x1402), the configuration gate of the
// sessions and service 5's table.
#include "data_services/rds_services25.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/context/cp_data_session.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_rxdata_codec.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "storage/evt_actions.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"

namespace rds_services25_test {

namespace {

constexpr uint16_t kEntry = 0;

struct Done {
    uint32_t service;
    uint32_t result;
};

// The 0x1402 posted since the last look (other messages taken and dropped).
std::vector<Done> ServiceDone(std::vector<std::vector<uint8_t>>* indications = nullptr) {
    std::vector<Done> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        if (msg->number == RDS_MSG_SERVICE_DONE) out.push_back(Done{be::Get32(b + 8), be::Get32(b + 12)});
        if (msg->number == RDS_MSG_DATA_CALL_INDICATION && indications != nullptr) {
            indications->emplace_back(b, b + msg->length);
        }
    });
    return out;
}

RDS_DataRequest* NewRequest(uint32_t service, uint32_t call_class, uint32_t service_type, uint32_t direction) {
    auto* r = RDS_NewDataRequest();
    auto* rec = static_cast<RDS_IncomingRecord*>(OS_Calloc(1, sizeof(RDS_IncomingRecord)));
    rec->channel = kEntry;
    rec->system_kind = 4;
    rec->call_class = call_class;
    rec->service_type = service_type;
    rec->direction = direction;
    rec->addressing = 1;
    rec->word56 = 1234;
    r->record = rec;
    r->service = service;
    r->channel = kEntry;
    r->direction = RDS_DIR_INCOMING;
    return r;
}

template <class F>
void OnServices(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        RDS_Service2Reset();
        RDS_Service3Reset();
        RDS_Service4Reset();
        RDS_Service5Reset();
        RDS_ResetSession();
        CP_ResetDataSend();
        SYSERR_ResetForTest();
        (*b)();
        ServiceDone();
        RDS_ResetSession();
        CP_ResetDataSend();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Data services on the entry: enabled (0x011521) and service type 0 allowed
// for individual addressing, unless a test turns them off.
class Services : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011521, kEntry, {enabled}).Set(0x011513, kEntry, {1}).Set(0x011516, kEntry, {1});
    }
    static inline uint32_t enabled = 1;
};

TEST(Services25, Service2ContextTypeFollowsTheServiceType) {
    struct Case {
        uint32_t type, call_class, context;
    };
    static const Case cases[] = {{0, 1, 35}, {1, 1, 36}, {2, 1, 37}, {3, 1, 38}, {4, 1, 39},
                                 {5, 1, 39}, {4, 6, 40}, {5, 6, 40}, {6, 6, 41}, {7, 1, 46}};
    for (const Case& c : cases) {
        EXPECT_EQ(RDS_Service2ContextType(c.type, c.call_class), c.context) << c.type << " " << c.call_class;
        EXPECT_TRUE(RDS_IsService2ContextType(c.context));
    }
    EXPECT_FALSE(RDS_IsService2ContextType(34));
    EXPECT_FALSE(RDS_IsService2ContextType(42));
}

TEST(Services25, Service5StopsFatallyOnAnyEventButDoneWhileEnding) {
    for (uint32_t event = 0; event < 3; ++event) EXPECT_EQ(RDS_Service5NextState(3, event), 7u) << event;
    EXPECT_EQ(RDS_Service5NextState(3, 3), 0u);
    EXPECT_EQ(RDS_Service5NextState(1, 0), 6u) << "a second begin is ignored";
    EXPECT_EQ(RDS_Service5NextState(0, 3), 7u);
}

TEST_F(Services, ResultsOtherThanDoneAndStoppedArePostedAsFailed) {
    OnServices([] {
        struct Case {
            uint32_t result, posted;
        };
        static const Case cases[] = {{0, 0}, {2, 2}, {1, 1}, {3, 1}, {7, 1}};
        for (const Case& c : cases) {
            // Class 4 on service 3 asks for a session; its result ends it.
            RDS_DataRequest* r = NewRequest(3, 4, 0, 1);
            RDS_Service3Begin(r);
            EXPECT_TRUE(RDS_IsTransactionActive()) << "a session of kind 3";
            RDS_Service3Result(c.result);
            const auto done = ServiceDone();
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].service, 3u);
            EXPECT_EQ(done[0].result, c.posted) << c.result;
            EXPECT_EQ(r->result, c.posted);
            RDS_ResetSession();
            CP_ResetDataSend();
            RDS_FreeDataRequest(r);
        }
    });
}

// Service 4's class 3 carries a reply that ends a stage of the emergency:
// type 0 stops the alarm (or the voice stage), type 1 only the voice
// stage; both are done.
TEST_F(Services, Service4Class3StopsTheEmergencysStage) {
    OnServices([] {
        for (const uint32_t type : {0u, 1u}) {
            RDS_SetEmergencyActiveForTest(true);  // the alarm stage runs
            RDS_EmergencyView before{};
            RDS_GetEmergencyView(&before);
            RDS_DataRequest* r = NewRequest(4, 3, type, 1);
            RDS_Service4Begin(r);
            RDS_EmergencyView after{};
            RDS_GetEmergencyView(&after);
            if (type == 0) {
                EXPECT_NE(after.state, before.state) << "the alarm stopped";
            } else {
                EXPECT_EQ(after.state, before.state) << "no voice stage to stop";
            }
            const auto done = ServiceDone();
            ASSERT_EQ(done.size(), 1u) << type;
            EXPECT_EQ(done[0].service, 4u);
            EXPECT_EQ(done[0].result, 0u) << type;
            RDS_FreeDataRequest(r);
            RDS_SetEmergencyActiveForTest(false);
        }
    });
}

TEST_F(Services, Service5IgnoresASecondBeginAndEndsWithItsResult) {
    OnServices([] {
        RDS_DataRequest* r = NewRequest(2, 1, 0, 1);
        RDS_Service5Begin(r);
        EXPECT_EQ(RDS_Service5State(), 1u);
        RDS_Service5Begin(r);
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_SERVICE5));
        EXPECT_EQ(RDS_Service5State(), 1u);
        RDS_Service5Result(9);
        EXPECT_EQ(RDS_Service5State(), 0u);
        const auto done = ServiceDone();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].service, 5u);
        EXPECT_EQ(done[0].result, 1u);
        RDS_FreeDataRequest(r);
    });
}

TEST_F(Services, Service2IndicatesTheCallWithTheRequestsFields) {
    OnServices([] {
        RDS_DataRequest* r = NewRequest(2, 6, 4, 1);
        RDS_IncomingRecord* rec = RDS_InRecordOf(r);
        rec->digit_count = 200;  // only the 13 bytes of the field are used
        std::memset(rec->digits, '7', sizeof rec->digits);
        RDS_Service2Begin(r);
        std::vector<std::vector<uint8_t>> ind;
        const auto done = ServiceDone(&ind);
        ASSERT_EQ(ind.size(), 1u);
        RDS_DataCallIndication i{};
        std::memcpy(&i, ind[0].data(), sizeof i);
        EXPECT_EQ(i.number, RDS_MSG_DATA_CALL_INDICATION);
        EXPECT_EQ(i.indication_code, 3u) << "service type 4";
        EXPECT_EQ(i.system_code, 4u);
        EXPECT_EQ(i.call_class_code, 6u);
        EXPECT_EQ(i.acknowledge, 1) << "system kind 4, service type not 6";
        EXPECT_EQ(i.digit_count, 13);
        EXPECT_EQ(i.source, 1234u);
        // The call record's builder answers the call (no call-back wanted):
        // with the acknowledge flag the service proceeds, then waits for
        // the data session it asked for (type 4 is permitted).
        EXPECT_TRUE(done.empty());
        EXPECT_TRUE(RDS_IsSessionForService(2));
        EXPECT_EQ(RDS_Service2State(), 4u);
        RDS_Service2SessionResult0();
        const auto ended = ServiceDone();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].service, 2u);
        EXPECT_EQ(ended[0].result, 0u);
        EXPECT_EQ(RDS_Service2State(), 0u);
        RDS_FreeDataRequest(r);
    });
}

// An answered call that waits (no acknowledge flag, the request's call-back
// flag set) is not taken on by the proceed request: that acts on an
// indicated call only; the resume takes the waiting call on.
TEST_F(Services, Service2ProceedActsOnAnIndicatedCallOnly) {
    OnServices([] {
        RDS_DataRequest* r = NewRequest(2, 1, 6, 1);
        RDS_IncomingRecord* rec = RDS_InRecordOf(r);
        rec->system_kind = 0;  // no acknowledge flag: the answer leaves the call waiting
        RDS_Service2Begin(r);
        ASSERT_EQ(RDS_Service2State(), 2u);
        rec->flag81 = 1;
        RDS_Service2Answered();
        ASSERT_EQ(RDS_Service2State(), 12u);
        ServiceDone();
        SYSERR_ResetForTest();
        RDS_Service2Proceed();
        EXPECT_EQ(RDS_Service2State(), 12u) << "the waiting call stays";
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_SERVICE2));
        EXPECT_TRUE(ServiceDone().empty());
        RDS_Service2Abort(0);
        EXPECT_EQ(RDS_Service2State(), 0u);
        const auto done = ServiceDone();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].result, 2u) << "stopped";
        RDS_FreeDataRequest(r);
    });
}

// Service 3 carries out the received status code for the request's channel
// entry: codes 15..21 give the application code 0..6 (0x1D65).
TEST_F(Services, Service3CarriesOutTheReceivedStatusCode) {
    OnServices([] {
        struct Case {
            uint32_t status;
            int code;  // -1: no 0x1D65
        };
        static const Case cases[] = {{15, 0}, {21, 6}, {12, -1}};
        for (const Case& c : cases) {
            RDS_DataRequest* r = NewRequest(3, 4, 0, 1);
            RDS_InRecordOf(r)->word32 = c.status;
            RDS_Service3Begin(r);
            int code = -1;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                if (msg->number == EVT_MSG_CODE) code = static_cast<int>(reinterpret_cast<EVT_CodeMsg*>(msg)->code);
            });
            EXPECT_EQ(code, c.code) << c.status;
            RDS_Service3Result(0);
            ServiceDone();
            RDS_FreeDataRequest(r);
        }
    });
}

class ServicesOff : public Services {
protected:
    void SetUp() override {
        enabled = 0;
        Services::SetUp();
        enabled = 1;
    }
};

TEST_F(ServicesOff, AChannelWithoutDataServicesNeverAsksForASession) {
    OnServices([] {
        RDS_DataRequest* r3 = NewRequest(3, 4, 0, 1);
        RDS_Service3Begin(r3);
        RDS_DataRequest* r4 = NewRequest(4, 2, 0, 1);
        RDS_Service4Begin(r4);
        RDS_DataRequest* r5 = NewRequest(2, 1, 0, 1);
        RDS_Service5Begin(r5);
        EXPECT_FALSE(RDS_IsTransactionActive());
        EXPECT_EQ(CP_GetDataSendState(), CP_SEND_IDLE);
        const auto done = ServiceDone();
        ASSERT_EQ(done.size(), 3u);
        for (const Done& d : done) EXPECT_EQ(d.result, 0u) << d.service;
        RDS_FreeDataRequest(r3);
        RDS_FreeDataRequest(r4);
        RDS_FreeDataRequest(r5);
    });
}

}  // namespace

}  // namespace rds_services25_test
