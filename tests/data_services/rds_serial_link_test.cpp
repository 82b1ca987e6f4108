// The serial data link (open, send, close and the link service's status
// reports as 0x2C08, received data as 0x0C49) and the transmit power limit
// switch with its notices.
#include "data_services/rds_serial_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_services/rds_power_limit.h"
#include "pers/pers_features.h"
#include "pers/pers_host.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/pers/datalink/mdlink_support.h"

namespace rds_serial_link_test {

namespace {

using mdltest::Bytes;

// The equality operator lets whole vectors of statuses be compared, which checks order and count
// along with the values.
struct Status {
    uint16_t link;
    uint8_t code;
    bool operator==(const Status& o) const { return link == o.link && code == o.code; }
};

// The 0x2C08 statuses queued for the "PERS task" (other messages dropped,
// heap ones freed with their data).
std::vector<Status> Statuses(std::vector<Bytes>* data = nullptr) {
    std::vector<Status> out;
    // Taking the messages empties the queue, so each call returns only what was queued since the
    // previous one.
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        if (m->number == RDS_MSG_LINK_STATUS) {
            EXPECT_EQ(m->length, RDS_LINK_STATUS_BYTES);
            // The body follows an 8-byte header: the link at byte 8 as a big-endian 16-bit value,
            // the code at byte 10.
            out.push_back({be::Get16(b + 8), b[10]});
        } else if (m->number == RDS_MSG_LINK_DATA) {
            // The message carries only the address and length of a heap block, which the receiver
            // owns. It is freed even when the caller wants no data, and only after its bytes were
            // copied out.
            auto* copy = OS_U32ToPtr<uint8_t>(be::Get32(b + 8));
            if (data != nullptr) data->emplace_back(copy, copy + be::Get32(b + 12));
            OS_Free(copy);
        }
    });
    return out;
}

// Returns the recent error codes and then clears them, so a check sees only the errors since the
// previous call.
std::vector<uint32_t> Reports() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    SYSERR_ResetForTest();
    return out;
}

// The header is copied in native byte order while the link at byte 12 is big-endian. Open and
// close share this layout and differ only in the message number.
Bytes Request(uint16_t number, uint16_t link) {
    Bytes m(20, 0);
    const OS_Message h{20, number, 0};
    std::memcpy(m.data(), &h, sizeof h);
    be::Put16(&m[12], link);
    return m;
}
// The handler is called directly, without a queue, and the message exists only until this function
// returns.
void Open(uint16_t link) {
    Bytes m = Request(0x2833, link);
    RDS_OnLinkOpen(reinterpret_cast<OS_Message*>(m.data()));
}
void Close(uint16_t link) {
    Bytes m = Request(0x2835, link);
    RDS_OnLinkClose(reinterpret_cast<OS_Message*>(m.data()));
}
// A send is laid out differently from open and close: the data address is at byte 12, the length
// at 16 and the link at 18. The address must fit 32 bits.
void Send(uint16_t link, const uint8_t* data, uint16_t length) {
    Bytes m(20, 0);
    const OS_Message h{20, 0x2834, 0};
    std::memcpy(m.data(), &h, sizeof h);
    be::Put32(&m[12], OS_PtrToU32(data));
    be::Put16(&m[16], length);
    be::Put16(&m[18], link);
    RDS_OnLinkSend(reinterpret_cast<OS_Message*>(m.data()));
}
// 0x0C48 {status, device, slot} as the "CP task" answers.
void Deliver(uint32_t status, uint32_t device, uint32_t slot) {
    Bytes m(20);
    const OS_Message h{20, MDLINK_MSG_STATUS, 0};
    std::memcpy(m.data(), &h, sizeof h);
    be::Put32(&m[8], status);
    be::Put32(&m[12], device);
    be::Put32(&m[16], slot);
    PERS_HandleLinkStatus(reinterpret_cast<OS_Message*>(m.data()));
}
// The data length of each send request queued for the "CP task".
std::vector<uint16_t> SentLengths() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
        if (m->number != MDLINK_MSG_SEND) return;
        uint16_t n = 0;
        // The length is read in native byte order, unlike the big-endian fields of the requests
        // above.
        std::memcpy(&n, reinterpret_cast<const uint8_t*>(m) + 12, sizeof n);
        out.push_back(n);
    });
    return out;
}

// The link state is reset before and after the body, so a link left up by one test is not current
// in the next.
drvtest::Result OnLinks(std::function<void()> body) {
    return mdltest::OnLink([body = std::move(body)] {
        RDS_SerialLinkResetForTest();
        RDS_PowerLimitResetForTest();
        body();
        RDS_SerialLinkResetForTest();
    });
}

TEST(RdsSerialLink, OpenSendCloseAndTheStatusesOfTheLinkService) {
    const auto r = OnLinks([] {
        Open(4);  // slot 0
        EXPECT_TRUE(Statuses().empty()) << "current only once the link service reports it up";
        // The link service names slots, not links. Slot 0 was given to link 4 by the open, and
        // type 0 reports it up.
        RDS_LinkOnSlotStatus(0, 0);
        EXPECT_EQ(RDS_LinkCurrentForTest(), 4u);
        EXPECT_EQ(Statuses(), (std::vector<Status>{{4, RDS_LINK_UP}}));

        // 100 bytes: exactly 80 handed on.
        Deliver(MDLINK_ST_OPENED, 0x100, 0);  // the device is known (reported up again: 274)
        // The three queues and logs are emptied here so that the expectations below count only
        // what the sends, the close and the status types cause.
        Statuses();
        Reports();
        SentLengths();
        static uint8_t data[100];  // static: its address fits the request's 32-bit field
        std::memset(data, 0x5A, sizeof data);
        Send(4, data, 100);
        EXPECT_EQ(SentLengths(), (std::vector<uint16_t>{80}));
        // Neither request may reach the CP task: link 3 is not the current link, and the second
        // has no data.
        Send(3, data, 10);
        Send(4, nullptr, 10);
        EXPECT_TRUE(SentLengths().empty());

        Close(3);  // not the current link
        EXPECT_EQ(RDS_LinkCurrentForTest(), 4u);

        // Statuses by type; 1, 3, 4 and above 9 raise none.
        for (uint32_t type : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u}) RDS_LinkOnSlotStatus(0, type);
        // Nothing was drained since the first send, so the list starts with the three sends and
        // the close. The last five come from types 2, 6, 7, 8 and 9 in that order.
        const std::vector<Status> want = {{4, RDS_LINK_SENT},
                                          {3, RDS_LINK_SEND_REFUSED},
                                          {4, RDS_LINK_SEND_REFUSED},
                                          {3, RDS_LINK_NOT_CURRENT},
                                          {4, RDS_LINK_TYPE2},
                                          {4, RDS_LINK_SENT},
                                          {4, RDS_LINK_SEND_REFUSED},
                                          {4, RDS_LINK_TYPE8},
                                          {4, RDS_LINK_TYPE9}};
        EXPECT_EQ(Statuses(), want);

        // A second link reported up replaces the current one (274).
        Open(7);  // slot 1
        RDS_LinkOnSlotStatus(1, 0);
        EXPECT_EQ(RDS_LinkCurrentForTest(), 7u);
        // This covers everything since the last clearing, so the refused sends, the refused close
        // and the types without a status logged no error.
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{RDS_ERR_LINK_SECOND_UP}));
        // One gone that is not current (285): no link either way.
        RDS_LinkOnSlotStatus(0, 5);
        EXPECT_EQ(RDS_LinkCurrentForTest(), RDS_LINK_NONE);
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{RDS_ERR_LINK_GONE_OTHER}));
        EXPECT_EQ(Statuses(), (std::vector<Status>{{7, RDS_LINK_UP}, {4, RDS_LINK_GONE}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RdsSerialLink, OpenWithoutAFreeSlotAndReceivedData) {
    const auto r = OnLinks([] {
        // Each open takes a slot even though no link is reported up, so the next open finds none
        // free.
        for (uint16_t i = 0; i < PERS_LINK_SLOTS; ++i) Open(i);
        Statuses();
        Open(15);
        EXPECT_EQ(Statuses(), (std::vector<Status>{{15, RDS_LINK_NO_SLOT}}));
        const uint8_t bytes[] = {1, 2, 3};
        // 0x10003 keeps 0x0003, so exactly three bytes are delivered.
        RDS_LinkOnData(0x10003, bytes);  // the low 16 bits count
        std::vector<Bytes> data;
        EXPECT_TRUE(Statuses(&data).empty());
        EXPECT_EQ(data, (std::vector<Bytes>{{1, 2, 3}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RdsSerialLink, TransactionStartedAndReleased) {
    const auto r = OnLinks([] {
        RDS_LinkOnStarted();
        RDS_LinkOnFailed();
        // These statuses concern the transaction and not a single link, so they carry
        // RDS_LINK_NONE.
        EXPECT_EQ(Statuses(), (std::vector<Status>{{RDS_LINK_NONE, RDS_LINK_TXN_STARTED},
                                                   {RDS_LINK_NONE, RDS_LINK_TXN_FAILED}}));
        SYSERR_ResetForTest();
        RDS_LinkRelease(0);  // none held: reported, still status 12
        // One release logs two errors in this order: no transaction is held, then the release is
        // refused.
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{RDS_ERR_LINK_NO_TXN, RDS_ERR_LINK_RELEASE_REFUSED}));
        EXPECT_EQ(Statuses(), (std::vector<Status>{{RDS_LINK_NONE, RDS_LINK_TXN_RELEASED}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The calls queued for the "CP task" (the transceiver controller's power
// limit posts), taken without running them.
unsigned CpCalls() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        // The message lies directly behind its block header, hence b + 1.
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            ++n;
            // Each message taken must be marked done: a call by its function, any other by its
            // number. The call itself is not run, only counted.
            OS_MsgDone(q, reinterpret_cast<OS_CallMessage*>(msg)->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return n;
}

// The notices 0x1C5C {kind, on/off field, value, flag} queued for the "PERS task".
std::vector<uint32_t> Notices() {
    std::vector<uint32_t> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        if (m->number == PERS_MSG_SYSTEM_NOTICE) {
            EXPECT_EQ(be::Get32(b + 12), RDS_NOTICE_POWER_LIMIT);
            EXPECT_EQ(b[20], 0u);
            EXPECT_EQ(b[21], 1u);
            // The field is inverted against the limit: 0 is sent when it goes on, 1 when it goes
            // off.
            out.push_back(be::Get32(b + 16));
        } else if (m->number == RDS_EVT_POWER_LIMIT_ON) {
            // The event joins the same list under its own number, so the order between it and the
            // notices is checked as well.
            out.push_back(0x2C32);
        }
        // Heap-built messages belong to the receiver. This comes last because b points into the
        // same memory.
        if (m->kind == OS_MSG_KIND_HEAP_BUILT) OS_Free(m);
    });
    return out;
}

TEST(RdsPowerLimit, StartToggleAndClearedByTheHardware) {
    const auto r = OnLinks([] {
        // Drops calls queued during the setup, which would otherwise be counted as the limit's.
        CpCalls();
        RDS_InitPowerLimit(true);
        EXPECT_TRUE(RDS_IsPowerLimitOn());
        // Starting with the limit on sends the event but no notice; the notices come from later
        // changes.
        EXPECT_EQ(Notices(), (std::vector<uint32_t>{0x2C32}));
        EXPECT_EQ(CpCalls(), 1u) << "the cap goes on in the CP task";
        EXPECT_EQ(RDS_TogglePowerLimit(), 0u);
        EXPECT_EQ(RDS_TogglePowerLimit(), 0u);
        EXPECT_TRUE(RDS_IsPowerLimitOn()) << "twice: back";
        // The first toggle turns the limit off and sends 1, the second turns it on and sends 0.
        EXPECT_EQ(Notices(), (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(CpCalls(), 2u) << "off, then on again";
        RDS_OnPowerLimitCleared(nullptr);
        EXPECT_FALSE(RDS_IsPowerLimitOn());
        EXPECT_EQ(Notices(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(CpCalls(), 0u) << "the hardware dropped it itself";
        RDS_OnPowerLimitCleared(nullptr);  // while off: nothing
        EXPECT_TRUE(Notices().empty());
        RDS_InitPowerLimit(false);
        EXPECT_TRUE(Notices().empty());
        // Starting with the limit off still posts one call to the CP task, though no notice. The
        // count also covers the clear while off, which posted none.
        EXPECT_EQ(CpCalls(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace rds_serial_link_test
