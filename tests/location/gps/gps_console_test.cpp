// The GPS console commands 342, 343, 344 and 409 (clock, help) with the
// console link on port 2: taking port 2 from its holder and giving it back,
// fixed and raw receiver commands, the receiver's text and UBX output as
// console replies, the MON-HW values, and reading and changing CFG-NAV5.
#include "location/gps/gps_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "drivers/latch.h"
#include "drivers/rtc.h"
#include "location/gps/gps_ubx.h"
#include "net/portmgr.h"
#include "tests/location/gps/gps_ctl_support.h"

namespace gps_console_test {

namespace {

using gpsctltest::Bytes;
using gpsctltest::FakePort;
using gpsctltest::Reply;
using gpsctltest::TakeReplies;

// A stand-in holder of port 2 (the control head's function 8).
unsigned g_head_opens, g_head_closes;
// The open callback counts itself and returns 0 through the comma operator. The two counters show
// when the port changes hands.
const PORTMGR_ServiceRecord kHead{[](PORT_Port*) -> uint32_t { return ++g_head_opens, 0u; },
                                  [](PORT_Port*) { ++g_head_closes; }};

// Sets up the state the console tests share: a fake port 2, empty queues and the head bound as the
// port's holder. A test then sends a command, plays the port's part by calling tx_callback or
// filling rx and calling GPS_ConsoleRead, and collects the posted replies with TakeReplies.
struct Link {
    FakePort port;
    Link() {
        gpsctltest::InitFake(&port, 2);
        gpsctltest::InitQueues();
        PORTMGR_ResetForTest();
        GPS_ConsoleResetForTest();
        // Zeroed before the binding below, so the head's first open counts: g_head_opens is 1 when
        // a test begins.
        g_head_opens = g_head_closes = 0;
        PORTMGR_TestSetPort(2, 8, &port.header);
        PORTMGR_BindService(2, 8, &kHead);
    }
    // Runs before the port member is destroyed, so the console and the port manager are reset
    // while the port they were given still exists.
    ~Link() {
        GPS_ConsoleResetForTest();
        PORTMGR_ResetForTest();
    }
};

SICCTM_Request Ints(uint32_t command, std::initializer_list<int32_t> values) {
    SICCTM_Request r = drvtest::IntsRequest(values);
    r.command = command;
    return r;
}

// Keeps the two ways a command answers apart: body is filled in by the handler itself, posted
// holds the replies queued for the console. Use text() where the body carries a string.
struct Answer {
    SICCTM_ReplyBody body;
    std::vector<Reply> posted;
    std::string text() const { return sidata_GetString(&body.results); }
};

Answer Command(SICCTM_CommandHandler* handler, const SICCTM_Request& request) {
    Answer a;
    SICCTM_InitReplyBody(&a.body, request.command);
    handler(&request, &a.body);
    // Emptying the queue here keeps this command's replies from being taken for those of the next
    // one.
    a.posted = TakeReplies();
    return a;
}

// 343 with the option; the posted binding runs.
Answer Port343(int32_t option) {
    Answer a = Command(&GPS_CctmPortCommand, Ints(GPS_CMD_PORT, {option}));
    // The handler leaves the change of the port's holder to this task. Until its calls run, the
    // port still belongs to the old holder, and replies such as the link's open are not yet
    // posted; they are added after the handler's own.
    drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
    const auto more = TakeReplies();
    a.posted.insert(a.posted.end(), more.begin(), more.end());
    return a;
}

TEST(GpsConsole, PortCommandTakesPortTwoFromItsHolderAndGivesItBack) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        // A value other than the console's 9600, so that the restore after 343 0 can be seen.
        l.port.settings.baud_code = 5;
        const Answer on = Port343(1);
        EXPECT_EQ(on.text(), "FWD GPS ENA");
        // Not final, because the reply posted when the link opens still follows.
        EXPECT_EQ(on.body.final_part, 0u);
        EXPECT_EQ(on.body.status, GPS_CCTM_OK);
        EXPECT_EQ(g_head_closes, 1u);
        EXPECT_TRUE(PORTMGR_IsPortFunction(GPS_PORT_FUNCTION_CONSOLE, 2));
        ASSERT_EQ(on.posted.size(), 1u) << "the link's open";
        EXPECT_EQ(on.posted[0].id, GPS_REPLY_PORT);
        EXPECT_EQ(on.posted[0].status, GPS_CCTM_OK);
        EXPECT_EQ(l.port.settings.baud_code, PORT_BAUD_9600);
        EXPECT_TRUE(LATCH_IsGpsPowered());
        EXPECT_EQ(l.port.rx_count, GPS_CONSOLE_NOTIFY_BYTES);
        EXPECT_EQ(l.port.rx_timeout, GPS_CONSOLE_NOTIFY_MS);

        // A repeated request changes nothing: it is answered at once with a final reply, and
        // nothing is posted.
        const Answer again = Port343(1);
        EXPECT_EQ(again.text(), "FWD GPS ALRDY ENA");
        EXPECT_EQ(again.body.final_part, 1u);
        EXPECT_TRUE(again.posted.empty());

        const Answer off = Port343(0);
        EXPECT_EQ(off.text(), "FWD GPS DIS");
        EXPECT_EQ(PORTMGR_GetPortFunction(2), 8u) << "the head is bound again";
        // The first open came from the binding in Link, the second from handing the port back.
        EXPECT_EQ(g_head_opens, 2u);
        EXPECT_EQ(l.port.settings.baud_code, 5u) << "the port's own settings back";
        EXPECT_FALSE(LATCH_IsGpsPowered());
        EXPECT_EQ(l.port.rx_callback, nullptr) << "the console's receive notification is cancelled";
        EXPECT_EQ(Port343(0).text(), "FWD GPS ALRDY DIS");

        const Answer bad = Command(&GPS_CctmPortCommand, Ints(GPS_CMD_PORT, {3}));
        EXPECT_EQ(bad.body.status, GPS_CCTM_BAD_PARAMS);
        EXPECT_TRUE(drvtest::Reported(GPS_ERR_CCTM_PORT_OPTION));
    });
    // An ASSERT inside the lambda leaves just the lambda, so this check for a fatal error still
    // runs.
    EXPECT_FALSE(r.fatal);
}

TEST(GpsConsole, ReceiverCommandNeedsTheLinkAndOneAtATime) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        Answer a = Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {5}));
        EXPECT_EQ(a.text(), "Use '343 <1 | 2>' to switch GPS to CCTM console.");
        EXPECT_EQ(a.body.status, GPS_CCTM_OK);
        EXPECT_EQ(GPS_ConsolePendingForTest(), GPS_PENDING_NONE) << "not queued";
        Port343(2);
        // These lie just outside the command numbers: 17 is accepted in the MON-HW test below, 18
        // and negative numbers are not.
        for (int32_t bad : {18, -1}) {
            EXPECT_EQ(Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {bad})).body.status, GPS_CCTM_BAD_PARAMS);
        }
        EXPECT_EQ(Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {1, 2})).body.status, GPS_CCTM_BAD_PARAMS);
        a = Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {6}));
        EXPECT_EQ(a.body.final_part, 0u);
        EXPECT_EQ(l.port.tx_count, GPS_ReceiverCommandFrame[6].length);
        // The port has not yet reported the end of the write, so command 6 is still pending and a
        // second one is refused instead of queued.
        EXPECT_EQ(Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {7})).body.status, GPS_CCTM_BUSY);
        // Plays the end of the transmission on port 2. This posts the final reply and clears the
        // pending command.
        l.port.tx_callback(2);
        const auto w = TakeReplies();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].id, GPS_REPLY_RECEIVER);
        EXPECT_EQ(w[0].final_part, 1u);
        // Sync B5 62, class 06, id 04, length 4 with the low byte first, four payload bytes, then
        // the checksum 10 6A over everything from the class on.
        EXPECT_EQ(l.port.written, (Bytes{0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x6A}))
            << "the warm start as listed";
        EXPECT_EQ(GPS_ConsolePendingForTest(), GPS_PENDING_NONE);

        // Raw bytes go out as given.
        SICCTM_Request raw{};
        raw.command = GPS_CMD_RECEIVER;
        sidata_Init(&raw.params, sidata_FLAVOUR_BYTES);
        for (uint8_t b : {0x24, 0x50, 0x0D}) sidata_AddByte(&raw.params, b);
        Command(&GPS_CctmReceiverCommand, raw);
        // Bytes reach written when tx_callback runs, so clearing it after the command drops the
        // warm start and keeps the raw bytes to come.
        l.port.written.clear();
        l.port.tx_callback(2);
        TakeReplies();
        EXPECT_EQ(l.port.written, (Bytes{0x24, 0x50, 0x0D}));
    });
    EXPECT_FALSE(r.fatal);
}

// The receiver's MON-HW answer: noise 4660, AGC 1383, jamming 33.
Bytes MonHw() {
    Bytes p(60, 0);
    // Values of two bytes are stored low byte first: 34 12 reads as 0x1234, which is 4660, and 67
    // 05 as 0x0567, which is 1383.
    p[16] = 0x34;
    p[17] = 0x12;
    p[18] = 0x67;
    p[19] = 0x05;
    p[45] = 0x21;
    return gpsctltest::FrameBytes(0x0A, 0x09, p);
}

TEST(GpsConsole, MonHwAnswerComesBackAsBytesThenTheThreeValues) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        Port343(1);
        Command(&GPS_CctmReceiverCommand, Ints(GPS_CMD_RECEIVER, {17}));
        l.port.tx_callback(2);
        TakeReplies();
        // A length of zero makes this a poll: the receiver answers with the same class and id and
        // a filled payload.
        EXPECT_EQ(l.port.written, (Bytes{0xB5, 0x62, 0x0A, 0x09, 0x00, 0x00, 0x13, 0x43}));
        const std::string nmea = "$GPGGA,1*4B\r\n";
        const Bytes mon = MonHw();
        l.port.rx.assign(nmea.begin(), nmea.end());
        // The stray 0xB5 comes right before the frame's own 0xB5. The reader must not take the
        // pair for a failed sync and lose the frame.
        l.port.rx.insert(l.port.rx.end(), {0x00, 0xB5});  // noise, then a frame
        l.port.rx.insert(l.port.rx.end(), mon.begin(), mon.end());
        // Cleared so that the check at the end proves GPS_ConsoleRead set the notification again.
        l.port.rx_callback = nullptr;
        GPS_ConsoleRead(2);
        const auto got = TakeReplies();
        // One reply for the sentence, one for the frame and three for the values; the noise bytes
        // give none.
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0].id, GPS_REPLY_PORT);
        EXPECT_EQ(got[0].text, "$GPGGA,1*4B");
        EXPECT_EQ(got[0].final_part, 0u);
        EXPECT_EQ(got[1].id, GPS_REPLY_PORT);
        EXPECT_EQ(got[1].bytes, mon);
        EXPECT_EQ(got[2].id, GPS_REPLY_RECEIVER);
        EXPECT_EQ(got[2].text, "NoisePerMS:        4660    0x1234");
        EXPECT_EQ(got[3].text, "AgcCnt:            1383    0x0567");
        EXPECT_EQ(got[4].text, "JamInd:              33    0x0021");
        EXPECT_NE(l.port.rx_callback, nullptr) << "listening again";
    });
    EXPECT_FALSE(r.fatal);
}

// The receiver's CFG-NAV5 as the default set-up leaves it.
Bytes Nav5Answer() {
    // Offsets here count from the payload's start. The finished frame is 44 bytes: 6 of header, 36
    // of payload and 2 of checksum.
    Bytes p(36, 0);
    p[0] = 0x10;
    p[3] = 3;
    p[14] = 120;
    p[18] = 60;
    p[12] = 0xFB;  // minimum elevation -5
    return gpsctltest::FrameBytes(0x06, 0x24, p);
}

TEST(GpsConsole, Nav5CommandPrintsTheThirteenFields) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        Port343(1);
        // The single parameter 0 asks for the whole list. The handler only sends a poll; the
        // fields are printed once the receiver's answer is read.
        const Answer a = Command(&GPS_CctmNav5Command, Ints(GPS_CMD_NAV5, {0}));
        EXPECT_EQ(a.body.status, GPS_CCTM_OK);
        l.port.tx_callback(2);
        auto w = TakeReplies();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].final_part, 0u) << "the poll's write is not the last reply";
        EXPECT_EQ(l.port.written, (Bytes{0xB5, 0x62, 0x06, 0x24, 0x00, 0x00, 0x2A, 0x84}));
        const Bytes answer = Nav5Answer();
        l.port.rx.assign(answer.begin(), answer.end());
        GPS_ConsoleRead(2);
        const auto got = TakeReplies();
        // The raw frame comes first, then a line for each of the thirteen fields, then an empty
        // reply that closes the command.
        ASSERT_EQ(got.size(), 1u + 13 + 1);
        EXPECT_EQ(got[0].bytes, answer);
        // Field 6 is the byte 0xFB. It is printed unsigned, so the elevation of -5 shows as 251.
        const char* const lines[] = {"1 mask: 16",   "2 dynModel: 0", "3 fixMode: 3",  "4 fixedAlt: 0",
                                     "5 fixedAltVar: 0", "6 minElev: 251", "7 drLimit: 0", "8 pDop: 120",
                                     "9 tDop: 0",    "10 pAcc: 60",   "11 tAcc: 0",    "12 StaticHoldThresh: 0",
                                     "13 dgpsTimeOut: 0"};
        for (uint32_t i = 0; i < 13; ++i) {
            EXPECT_EQ(got[1 + i].id, GPS_REPLY_NAV5);
            EXPECT_EQ(got[1 + i].text, lines[i]);
            EXPECT_EQ(got[1 + i].final_part, 0u);
        }
        EXPECT_EQ(got[14].final_part, 1u);
        EXPECT_EQ(got[14].status, GPS_CCTM_OK);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(GpsConsole, Nav5CommandChangesOneFieldAndTheAckFollows) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        Port343(1);
        // Index 0 takes no value, 14 is past the last field, and three numbers are one too many.
        for (auto bad : {std::initializer_list<int32_t>{0, 5}, {14, 1}, {1, 2, 3}}) {
            EXPECT_EQ(Command(&GPS_CctmNav5Command, Ints(GPS_CMD_NAV5, bad)).body.status, GPS_CCTM_BAD_PARAMS);
        }
        // Field 8 is pDop. The change is a read, modify and write: the current settings are
        // polled, one field is replaced in the answer, and the whole frame is sent back.
        Command(&GPS_CctmNav5Command, Ints(GPS_CMD_NAV5, {8, 150}));
        // The command stays pending from the poll until the changed frame is written, so even a
        // plain request is refused.
        EXPECT_EQ(Command(&GPS_CctmNav5Command, Ints(GPS_CMD_NAV5, {})).body.status, GPS_CCTM_BUSY);
        l.port.tx_callback(2);
        TakeReplies();
        l.port.written.clear();
        const Bytes answer = Nav5Answer();
        l.port.rx.assign(answer.begin(), answer.end());
        GPS_ConsoleRead(2);
        auto got = TakeReplies();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].id, GPS_REPLY_NAV5);
        EXPECT_EQ(got[1].final_part, 0u);
        Bytes changed = answer;
        // Frame offset 20 is the 6 header bytes plus payload offset 14, where 120 becomes 150. The
        // other fields go back as the receiver sent them.
        changed[20] = 150;
        // The checksum covers the payload, so it must be computed again after the change.
        GPS_UbxPutChecksum(changed.data(), 44);
        EXPECT_EQ(got[1].bytes, changed);
        EXPECT_EQ(l.port.tx_count, 44u);
        l.port.tx_callback(2);
        got = TakeReplies();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].final_part, 1u) << "the changed settings' write ends the command";
        EXPECT_EQ(l.port.written, changed);
        const Bytes ack = gpsctltest::FrameBytes(0x05, 0x01, {0x06, 0x24});
        l.port.rx.assign(ack.begin(), ack.end());
        GPS_ConsoleRead(2);
        got = TakeReplies();
        // The command has already ended, so the acknowledgement arrives as plain frame bytes
        // without a further command reply. Its payload names the class and id it confirms, 06 24.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, ack);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(GpsConsole, StoreCommandShowsTheClock) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        Answer a = Command(&GPS_CctmStoreCommand, Ints(GPS_CMD_STORE, {4}));
        EXPECT_EQ(a.text(), "No date time set");
        RTC_Init();
        struct tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so this is 10 March 2026. The weekday is
        // left unset, yet the reply shows 2, a Tuesday, so it is worked out from the date.
        t.tm_year = 126;
        t.tm_mon = 2;
        t.tm_mday = 10;
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        t.tm_isdst = -1;
        ASSERT_NE(IO_SetTime(&t), -1);
        a = Command(&GPS_CctmStoreCommand, Ints(GPS_CMD_STORE, {4}));
        // The clock takes two replies: the date is posted as a part that is not final, and the
        // time follows in the handler's own final body.
        ASSERT_EQ(a.posted.size(), 1u);
        EXPECT_EQ(a.posted[0].text, " RTC Date: 10-03-26 (dd-mm-yy), weekday=2");
        EXPECT_EQ(a.posted[0].final_part, 0u);
        EXPECT_EQ(a.text(), " RTC Time: 14:05:09 (24h)");
        EXPECT_EQ(a.body.final_part, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(GpsConsole, WithoutParametersEachCommandListsItsHelp) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        struct Row {
            SICCTM_CommandHandler* handler;
            uint32_t command;
            const char* first;
            const char* last;
            size_t lines;
        } const rows[] = {
            {&GPS_CctmStoreCommand, GPS_CMD_STORE, "409 <option>", "10  Write test position 2", 13},
            {&GPS_CctmPortCommand, GPS_CMD_PORT, "343 <option>", " ", 6},
            {&GPS_CctmReceiverCommand, GPS_CMD_RECEIVER, "344 <u-blox command>", " ", 21},
            {&GPS_CctmNav5Command, GPS_CMD_NAV5, "342 [Parameter Index] [Value]", "13 dgpsTimeOut", 15},
        };
        for (const Row& row : rows) {
            SICCTM_Request q{};
            q.command = row.command;
            // No parameters at all is what asks for help.
            sidata_Init(&q.params, sidata_FLAVOUR_NONE);
            const Answer a = Command(row.handler, q);
            std::string all;
            for (const Reply& p : a.posted) {
                EXPECT_EQ(p.final_part, 0u);
                all += p.text;
            }
            // The help may be split over several replies. The pieces are joined in order, with the
            // handler's body last, before lines are counted.
            all += a.text();
            EXPECT_EQ(a.body.final_part, 1u);
            EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), '\r')), row.lines) << row.command;
            // rfind with position 0 tests whether the text starts with this line; the added
            // carriage return makes the whole first line match.
            EXPECT_EQ(all.rfind(std::string(row.first) + "\r", 0), 0u) << row.command;
            EXPECT_NE(all.find(row.last), std::string::npos) << row.command;
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(GpsConsole, MissingRequestIsReportedAndAForeignCommandIsFatal) {
    const auto r = drvtest::OnBoard([] {
        Link l;
        SICCTM_ReplyBody body;
        GPS_CctmNav5Command(nullptr, &body);
        GPS_CctmPortCommand(nullptr, &body);
        GPS_CctmReceiverCommand(nullptr, &body);
        GPS_CctmStoreCommand(nullptr, &body);
        // A missing request is survivable: each handler reports its own error code and returns.
        for (uint32_t code : {GPS_ERR_CCTM_NAV5_ARGS, GPS_ERR_CCTM_PORT_ARGS, GPS_ERR_CCTM_RECEIVER_ARGS,
                              GPS_ERR_CCTM_STORE_ARGS}) {
            EXPECT_TRUE(drvtest::Reported(code)) << code;
        }
    });
    EXPECT_FALSE(r.fatal);
    // Run on a board of its own, because handing command 343 to the handler of 409 ends in a fatal
    // error, while the run above must end without one.
    const auto foreign = drvtest::OnBoard([] {
        SICCTM_ReplyBody body;
        const SICCTM_Request q = Ints(GPS_CMD_PORT, {1});
        GPS_CctmStoreCommand(&q, &body);
    });
    EXPECT_TRUE(foreign.fatal);
}

}  // namespace

}  // namespace gps_console_test
