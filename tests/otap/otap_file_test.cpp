// OTAP files and the event log on a mounted flash file system: the file
// header's bytes, its checks in order, the transfer-name parser, and the
// log's threshold, line cut and stored level.
#include "otap/otap_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/otap_datagram.h"
#include "otap/otap_log.h"
#include "storage/fs_api_support.h"
#include "system/syserr.h"

namespace otap_file_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Searches the errors recorded since the last SYSERR_ResetForTest, so a test resets first; an
// older report of the same code would otherwise answer for it.
bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// A log file that can't be read gives "" instead of a failure, which the threshold test relies on
// when it expects no log text.
std::string LogText() {
    std::vector<uint8_t> v;
    if (!fstest::ReadAll("ru/l/system", &v)) return "";
    return std::string(v.begin(), v.end());
}

// A header record (no extensions) serialised.
Bytes Header(uint32_t sufi, uint8_t format, const Bytes& data, const Bytes& extension = {}) {
    // The record holds the size and CRC of the data but not the data itself, so a caller that
    // wants a whole file appends the same bytes afterwards.
    OTAP_FileHeader h{sufi, format, static_cast<uint32_t>(data.size()),
                      OTAP_FileDataCrc(data.data(), static_cast<uint32_t>(data.size())), nullptr};
    // The argument is a run of whole tag, length, value records. {7, 2, 0xAA, 0xBB} adds tag 7
    // with two value bytes, then moves on by 2 + 2 to 4 and stops.
    for (size_t at = 0; at + 1 < extension.size();) {
        const uint8_t tag = extension[at], length = extension[at + 1];
        OTAP_FileHeaderAddExtension(&h, tag, extension.data() + at + 2, length);
        at += 2u + length;
    }
    Bytes out(OTAP_FileHeaderSize(&h));
    OTAP_SerialiseFileHeader(&h, out.data());
    // The header is a local, but its list nodes and their values are separate allocations, so both
    // are freed here. The next pointer is read before its node goes.
    OTAP_FileTlv* t = h.extensions;
    while (t != nullptr) {
        OTAP_FileTlv* next = t->next;
        OS_Free(t->value);
        OS_Free(t);
        t = next;
    }
    return out;
}

// Writes the file and parses its header from offset 0.
bool ParsesAs(const Bytes& file, uint32_t* sufi = nullptr) {
    fstest::Delete("t/h");
    EXPECT_EQ(fstest::Create("t/h"), 0u);
    // An empty input skips the write and leaves a file of length zero, which the "empty" case
    // needs.
    if (!file.empty()) {
        EXPECT_EQ(fstest::Write("t/h", 0, file), 0u);
    }
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, "t/h"), 0u);
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    const bool ok = header != nullptr;
    if (ok && sufi != nullptr) *sufi = OTAP_FileHeaderSufi(header);
    OTAP_FreeFileHeader(header);
    FS_Close(&h);
    return ok;
}

// Runs a test body on a fresh, mounted device with the log open. Level 0 lets the parser's
// messages through, so the bodies can look for them in the log file.
void Boot(std::function<void()> body) {
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::BootMounted([body] {
        OTAP_SetLogLevel(0);
        OTAP_LogInit();
        body();
        OTAP_LogShutdown();
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST(OtapFile, HeaderGoldenWithoutExtension) {
    Boot([] {
        const Bytes hello{'h', 'e', 'l', 'l', 'o'};
        // The fields are big-endian: byte 0 is the format id, 1 to 4 the SUFI, 5 the format, 6 to
        // 9 the data size (5 for "hello"), 10 to 13 the data CRC, 14 and 15 the extension length,
        // 16 and 17 the header CRC.
        EXPECT_EQ(Header(0x11223344, 0, hello), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x05,
                                                       0x36, 0x10, 0xa6, 0x86, 0x00, 0x00, 0x14, 0xfc}));
    });
}

TEST(OtapFile, HeaderChecksInOrder) {
    Boot([] {
        const Bytes data{1, 2, 3, 4};
        Bytes good = Header(0x01020304, 0, data);
        good.insert(good.end(), data.begin(), data.end());
        Bytes oneShort(good.begin(), good.end() - 1);
        Bytes withExt = Header(0x01020304, 1, data, {7, 2, 0xAA, 0xBB});
        withExt.insert(withExt.end(), data.begin(), data.end());
        Bytes badCrc = good;
        badCrc[16] ^= 1;
        // Built through Header, so its CRC matches the odd SUFI and can't be the reason for the
        // refusal. The format 4 file is made the same way.
        Bytes badSufi = Header(0xFFFFFFFF, 0, data);
        badSufi.insert(badSufi.end(), data.begin(), data.end());
        Bytes format4 = Header(0x01020304, 4, data);
        format4.insert(format4.end(), data.begin(), data.end());
        Bytes format3 = Header(0x01020304, 3, data);
        format3.insert(format3.end(), data.begin(), data.end());
        // The extension length field says 200 while the file ends sooner.
        Bytes extPast = good;
        // The header CRC no longer fits these bytes, yet the expected line is about the length, so
        // the length check has to come before the CRC check. The file has 22 bytes, short of 18 +
        // 200.
        extPast[14] = 0;
        extPast[15] = 200;
        // The rows also fix the order of the checks: the three-byte file with format id 1 is too
        // short as well, but must be reported for its id.
        const struct {
            const char* name;
            Bytes file;
            bool parses;
            const char* line;
        } cases[] = {
            {"18 + data", good, true, nullptr},
            {"18 + ext + data", withExt, true, nullptr},
            {"format 3", format3, true, nullptr},
            {"one byte less", oneShort, false, "File Header: Bad length 3 < 4"},
            {"empty", {}, false, "File Header: Empty file"},
            {"format id 1", {1, 0, 0}, false, "File Header: Format Id was wrong"},
            {"17 bytes", Bytes(good.begin(), good.begin() + 17), false, "File Header: File wasn't deemed big enough"},
            {"SUFI 0xFFFFFFFF", badSufi, false, "File Header: SUFI didn't check out, read 4294967295"},
            {"format 4", format4, false, "File Header: Format was wrong 4"},
            {"bad CRC", badCrc, false, "File Header: CRC was bad"},
            {"extension length past the file", extPast, false, "File Header: Bad length"},
        };
        for (const auto& c : cases) {
            // The log grows across the cases, so the text from before the parse is cut off; a line
            // from an earlier case can't satisfy this one.
            const std::string before = LogText();
            EXPECT_EQ(ParsesAs(c.file), c.parses) << c.name;
            const std::string added = LogText().substr(before.size());
            if (c.line != nullptr) {
                EXPECT_NE(added.find(c.line), std::string::npos) << c.name << ": " << added;
            }
        }
    });
}

TEST(OtapFile, ExtensionOfOnlyTheTerminatorIsReportedAndAccepted) {
    Boot([] {
        // Extension length 1 with only 0xFF: the list is empty, so its
        // computed length is 0 and the CRC covers the 18 bytes alone.
        const Bytes data{9};
        Bytes file = Header(0x55, 0, data);
        file[14] = 0;
        file[15] = 1;
        OTAP_FileHeader h{0x55, 0, 1, OTAP_FileDataCrc(data.data(), 1), nullptr};
        // The CRC is taken after bytes 14 and 15 are changed and with a null extension list, then
        // stored high byte first. With the CRC right, the file gets past that check and the length
        // mismatch is what is reported.
        const uint16_t crc = OTAP_FileHeaderCrc(&h, file.data());
        file[16] = static_cast<uint8_t>(crc >> 8);
        file[17] = static_cast<uint8_t>(crc);
        file.push_back(0xFF);
        file.push_back(9);
        SYSERR_ResetForTest();
        EXPECT_TRUE(ParsesAs(file));
        EXPECT_TRUE(Reported(OTAP_ERR_EXTENSION_LENGTH));
        EXPECT_NE(LogText().find("File Header: Header length was bad 0 (1)"), std::string::npos);
    });
}

TEST(OtapFile, TransferNamesAndPaths) {
    Boot([] {
        const struct {
            const char* name;
            uint32_t sufi;
        } cases[] = {
            {"ru/t/0A0B0C0D.dat", 0x0A0B0C0D}, {"ru/t/1f.map", 0x1F},
            {"ru/t/FFFFFFFF.prt", 0xFFFFFFFF}, {"ru/t/100000000.dat", 0xFFFFFFFF},
            {"ru/t/000000001.dat", 0xFFFFFFFF},          {"ru/t/patch_state", 0xFFFFFFFF},
            {"ru/t/12", 0xFFFFFFFF},            {"ru/c/12.dat", 0xFFFFFFFF},
        };
        // 0xFFFFFFFF also stands for a refused name. The digits are counted, not just the value:
        // 000000001 has nine and is refused although its value would fit.
        for (const auto& c : cases) EXPECT_EQ(OTAP_ParseTransferFileName(c.name), c.sufi) << c.name;
        char path[OTAP_PATH_BYTES];
        EXPECT_EQ(OTAP_TransferFilePath(0xAB, path, sizeof path), 17u);
        EXPECT_STREQ(path, "ru/t/000000AB.dat");
        OTAP_BackupFilePath(3, path, sizeof path);
        EXPECT_STREQ(path, "ru/b/03");
        OTAP_StateFilePath("entity", path, sizeof path);
        EXPECT_STREQ(path, "ru/u/entity");
    });
}

volatile int g_completed = -1;  // -1 pending, else the result

TEST(OtapFile, CompleteFileKeepsTheHeaderAndDescriptor) {
    Boot([] {
        // A transfer file: header with one extension, 7 descriptor bytes and
        // a payload.
        const Bytes data{0, 1, 2, 0, 0, 0x10, 0, 0xAA, 0xBB, 0xCC};
        Bytes file = Header(0xAB, 0, data, {5, 1, 0x42});
        file.insert(file.end(), data.begin(), data.end());
        ASSERT_EQ(fstest::Create("ru/t/000000AB.dat"), 0u);
        ASSERT_EQ(fstest::Write("ru/t/000000AB.dat", 0, file), 0u);
        g_completed = -1;
        ASSERT_TRUE(OTAP_CompleteFile(0xAB, 7, [](bool ok) { g_completed = ok ? 1 : 0; }));
        EXPECT_FALSE(OTAP_CompleteFile(0xAC, 7, nullptr)) << "one at a time";
        while (g_completed < 0) cyg_thread_delay(1);
        EXPECT_EQ(g_completed, 1);
        Bytes expect = Header(0xAB, 0, Bytes(data.begin(), data.begin() + 7), {5, 1, 0x42});
        expect[10] = expect[11] = expect[12] = expect[13] = 0;  // data CRC 0
        // The header CRC covers the data CRC field, so the expected header is serialised again
        // from a record with data CRC 0. The extension value is read at offset 20, after 18 fixed
        // bytes, the tag and the length.
        OTAP_FileHeader h{0xAB, 0, 7, 0, nullptr};
        OTAP_FileHeaderAddExtension(&h, 5, expect.data() + 20, 1);
        Bytes fixed(OTAP_FileHeaderSize(&h));
        OTAP_SerialiseFileHeader(&h, fixed.data());
        OS_Free(h.extensions->value);
        OS_Free(h.extensions);
        fixed.insert(fixed.end(), data.begin(), data.begin() + 7);
        std::vector<uint8_t> done;
        ASSERT_TRUE(fstest::ReadAll("ru/c/000000AB.dat", &done));
        EXPECT_EQ(done, fixed);
        EXPECT_FALSE(FS_Exists("ru/t/000000AB.dat"));
        // Completed already (only "ru/c/" holds it): success at once.
        g_completed = -1;
        ASSERT_TRUE(OTAP_CompleteFile(0xAB, 7, [](bool ok) { g_completed = ok ? 1 : 0; }));
        while (g_completed < 0) cyg_thread_delay(1);
        EXPECT_EQ(g_completed, 1);
        // Neither file, or fewer data bytes than asked: not started.
        EXPECT_FALSE(OTAP_CompleteFile(0xAD, 7, nullptr));
        ASSERT_EQ(fstest::Create("ru/t/000000AE.dat"), 0u);
        ASSERT_EQ(fstest::Write("ru/t/000000AE.dat", 0, file), 0u);
        EXPECT_FALSE(OTAP_CompleteFile(0xAE, 11, nullptr)) << "10 data bytes only";
    });
}

TEST(OtapLog, ThresholdLineCutAndStoredLevel) {
    // Boot is not used here because it would set level 0 and open the log before the body; this
    // test must first read the level on a device with none stored.
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::BootMounted([] {
        EXPECT_EQ(OTAP_GetLogLevel(), 3u) << "no level file";
        // Threshold 3: not even the line that starts logging.
        OTAP_LogInit();
        OTAP_LogPrint(2, "critical");
        OTAP_LogShutdown();
        EXPECT_EQ(LogText(), "");
        OTAP_SetLogLevel(1);
        OTAP_LogInit();
        OTAP_LogPrint(0, "detail");
        OTAP_LogPrint(1, "normal %d", 1);
        SYSERR_ResetForTest();
        OTAP_LogPrint(2, "%s", std::string(200, 'x').c_str());
        EXPECT_TRUE(Reported(OTAP_ERR_LOG_LINE_LONG));
        OTAP_LogShutdown();
        EXPECT_EQ(LogText(), "Start logging [normal and critical events]\nnormal 1\n" + std::string(125, 'x') +
                                 "\nStop logging\n");
        // The level is kept across a restart of the log; lines append.
        EXPECT_EQ(OTAP_GetLogLevel(), 1u);
        OTAP_SetLogLevel(2);
        OTAP_LogInit();
        EXPECT_EQ(OTAP_GetLogLevel(), 2u);
        OTAP_LogShutdown();
        // The leading "Stop logging" belongs to the session before, so the match shows that a new
        // session appends to the file instead of replacing it.
        EXPECT_NE(LogText().find("Stop logging\nStart logging [critical events only]\nStop logging\n"),
                  std::string::npos);
        // A datagram line: "%s %s" of the prefix "Rx: " and the dump, cut to
        // the line's 125 characters without a report.
        OTAP_SetLogLevel(0);
        OTAP_LogInit();
        // Byte 0 is the type, then come four bytes of SUFI, two of block number and 100 of data.
        // As these are all 0x11, the dump shows sufi=11111111 in hex and block=4369, which is
        // 0x1111 in decimal.
        std::vector<uint8_t> block(7 + 100, 0x11);
        block[0] = 0;
        OTAP_Buffer b{block.data(), static_cast<uint16_t>(block.size()), static_cast<uint16_t>(block.size())};
        SYSERR_ResetForTest();
        OTAP_LogDatagram(0, "Rx: ", &b);
        EXPECT_FALSE(Reported(OTAP_ERR_LOG_LINE_LONG));
        OTAP_LogShutdown();
        const std::string text = LogText();
        const size_t at = text.find("Rx:  Data[100]: sufi=11111111, block=4369 11 11");
        ASSERT_NE(at, std::string::npos) << text;
        const size_t end = text.find('\n', at);
        EXPECT_LE(end - at, 125u);
        // A dump that doesn't fit ends in three dots, and these count towards the 125 characters.
        EXPECT_EQ(text.substr(end - 3, 3), "...");
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace

}  // namespace otap_file_test
