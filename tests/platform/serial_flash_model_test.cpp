// The serial flash model and its master register: byte accounting, the
// status and write-enable forms of 4-byte command words, block protection,
// busy times judged from the clock, the image file's operation record and
// the power-on tear. The configuration controller model's busy status.
#include "platform/board/serial_flash.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/config_controller.h"
#include "sim/supervisor.h"

namespace serial_flash_model_test {

namespace {

namespace fs = std::filesystem;
using plat::SerialFlash;

// Drives the master register as a driver does, on a device of its own.
class Bus {
public:
    explicit Bus(SerialFlash& d) : d_(d) {}
    void Send(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) d_.Write(SerialFlash::kRegister, 0x100u | b, 4);
    }
    // Reads every byte in flight after the end of the transfer.
    std::vector<uint8_t> End() {
        d_.Write(SerialFlash::kRegister, 0, 4);
        return Drain();
    }
    std::vector<uint8_t> Drain() {
        std::vector<uint8_t> got;
        for (uint32_t v; ((v = d_.Read(SerialFlash::kRegister, 4)) & 0x100) != 0;) got.push_back(static_cast<uint8_t>(v));
        return got;
    }
    void Command(std::initializer_list<uint8_t> bytes) {
        Send(bytes);
        End();
    }

private:
    SerialFlash& d_;
};

struct Clocked {
    uint64_t now = 1;
    SerialFlash dev;
    Bus bus{dev};
    Clocked() { dev.SetClock([this] { return now; }); }
};

TEST(SerialFlashModel, StatusRepeatsAndWriteEnableTakesPadding) {
    Clocked c;
    // Write enable as a 4-byte command word.
    c.bus.Command({0x06, 0, 0, 0});
    c.bus.Send({0x05, 0, 0, 0});
    EXPECT_EQ(c.bus.End(), (std::vector<uint8_t>{0xFF, 0x02, 0x02, 0x02}));
    // A page program: busy for its time, then done with the latch cleared.
    c.bus.Command({0x02, 0x00, 0x12, 0x34, 0xA5, 0x5A});
    c.bus.Send({0x05, 0, 0, 0});
    EXPECT_EQ(c.bus.End(), (std::vector<uint8_t>{0xFF, 0x03, 0x03, 0x03}));
    c.bus.Command({0x03, 0x00, 0x12, 0x34, 0});  // ignored while busy
    c.now += c.dev.timing().page_program;
    c.bus.Send({0x05, 0});
    EXPECT_EQ(c.bus.End(), (std::vector<uint8_t>{0xFF, 0x00}));
    c.bus.Send({0x03, 0x00, 0x12, 0x34, 0, 0, 0});
    EXPECT_EQ(c.bus.End(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0x5A, 0xFF}));
    // Without the latch nothing is programmed.
    c.bus.Command({0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(c.dev.PeekByte(0), 0xFF);
    EXPECT_EQ(c.dev.protocol_faults(), 0u);
}

TEST(SerialFlashModel, ReceptionKeepsTheBytesInFlightUntilTheEnd) {
    Clocked c;
    const uint8_t data[4] = {1, 2, 3, 4};
    c.dev.PokeBytes(0x100, data, 4);
    c.bus.Send({0x03, 0x00, 0x01, 0x00});
    c.dev.Write(SerialFlash::kRegister, 0x200, 4);
    std::vector<uint8_t> got;
    // Four reads clock four more bytes: four stay in flight.
    for (int i = 0; i < 4; ++i) got.push_back(static_cast<uint8_t>(c.dev.Read(SerialFlash::kRegister, 4)));
    const std::vector<uint8_t> rest = c.bus.End();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
    EXPECT_EQ(c.dev.protocol_faults(), 0u);

    struct Case {
        const char* what;
        void (*run)(Clocked&);
    } faults[] = {
        {"eight bytes in flight", [](Clocked& k) { k.bus.Send({0x03, 0, 0, 0, 0, 0, 0, 0}); }},
        {"a transfer over unread bytes", [](Clocked& k) {
             k.bus.Send({0x05});
             k.dev.Write(SerialFlash::kRegister, 0, 4);
             k.bus.Send({0x05});
         }},
        {"reception without a transfer", [](Clocked& k) { k.dev.Write(SerialFlash::kRegister, 0x200, 4); }},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        Clocked k;
        f.run(k);
        EXPECT_EQ(k.dev.protocol_faults(), 1u);
    }
}

TEST(SerialFlashModel, BlockProtectGuardsTheTopOfTheDevice) {
    struct Case {
        uint8_t status;
        uint32_t address;
        bool programmed;
    } cases[] = {{0x04, 0xFC0000 - 1, true}, {0x04, 0xFC0000, false}, {0x18, 0x7FFFFF, true},
                 {0x18, 0x800000, false}, {0x1C, 0, false}, {0x80, 0xFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.status} << " " << c.address);
        Clocked k;
        k.dev.SetStatus(c.status);
        k.bus.Command({0x06});
        k.bus.Command({0x02, static_cast<uint8_t>(c.address >> 16), static_cast<uint8_t>(c.address >> 8),
                       static_cast<uint8_t>(c.address), 0x00});
        k.now += 10000;
        EXPECT_FALSE(k.dev.Busy());
        EXPECT_EQ(k.dev.PeekByte(c.address), c.programmed ? 0x00 : 0xFF);
        EXPECT_EQ(k.dev.status() & 0x02, 0);  // the latch is gone either way
    }
}

std::string TempFile(const std::string& name) {
    return (fs::temp_directory_path() / ("sflash-" + name + "-" + std::to_string(getpid()) + ".bin")).string();
}

// An erase left running by one process continues in the next one on the
// same file (its time counted from the next access); a power-on tears it,
// the same image always the same way.
TEST(SerialFlashModel, OperationInFlightAcrossProcessesAndTheTear) {
    const std::string path = TempFile("file");
    fs::remove(path);
    {
        Clocked c;
        ASSERT_TRUE(c.dev.OpenImage(path));
        EXPECT_EQ(c.dev.trailer_fault(), "");
        const std::vector<uint8_t> old(SerialFlash::kSectorBytes, 0x00);
        c.dev.PokeBytes(0x20000, old.data(), SerialFlash::kSectorBytes);
        c.dev.SetStatus(0x80);
        c.bus.Command({0x06});
        c.bus.Command({0xD8, 0x02, 0x34, 0x56});
        c.now += 1000;
        ASSERT_TRUE(c.dev.Busy());
    }
    {
        Clocked c;
        c.now = 5;  // a new boot's clock
        ASSERT_TRUE(c.dev.OpenImage(path));
        EXPECT_EQ(c.dev.trailer_fault(), "");
        EXPECT_TRUE(c.dev.Busy());
        // The time the last process ran is not counted: a new process
        // starts the time left as last recorded.
        c.now += c.dev.timing().sector_erase - 1;
        EXPECT_TRUE(c.dev.Busy());
        c.now += 1;
        EXPECT_FALSE(c.dev.Busy());
        EXPECT_EQ(c.dev.PeekByte(0x20000), 0xFF);
        EXPECT_EQ(c.dev.status(), 0x80);  // kept across processes
        // Another erase, left in flight.
        c.bus.Command({0x06});
        c.bus.Command({0xD8, 0x02, 0x00, 0x00});
    }
    const std::string copy = TempFile("copy");
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    std::vector<uint8_t> torn[2];
    for (int i = 0; i < 2; ++i) {
        SerialFlash dev;
        ASSERT_TRUE(dev.OpenImage(i == 0 ? path : copy));
        EXPECT_EQ(dev.PowerOnAfterCut(), (std::vector<std::string>{"erase of sector 0x020000"}));
        EXPECT_FALSE(dev.Busy());
        torn[i].resize(SerialFlash::kSectorBytes);
        dev.PeekBytes(0x20000, torn[i].data(), SerialFlash::kSectorBytes);
    }
    EXPECT_EQ(torn[0], torn[1]);
    fs::remove(path);
    fs::remove(copy);
}

TEST(SerialFlashModel, ImpossibleOperationRecordIsDropped) {
    const std::string path = TempFile("damaged");
    fs::remove(path);
    {
        SerialFlash dev;
        ASSERT_TRUE(dev.OpenImage(path));
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(SerialFlash::kMaxSize + 16);
        f.put(9);  // no such operation
    }
    SerialFlash dev;
    ASSERT_TRUE(dev.OpenImage(path));
    EXPECT_EQ(dev.trailer_fault(), "operation kind 9");
    EXPECT_FALSE(dev.Busy());
    fs::remove(path);
}

// The supervisor's power-on tears what a killed run left in sflash.bin.
TEST(SerialFlashModel, RadioSimPowerOnTearsAndLogs) {
    const fs::path dir = fs::temp_directory_path() / ("sflash-poweron-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        Clocked c;
        ASSERT_TRUE(c.dev.OpenImage((dir / "sflash.bin").string()));
        c.bus.Command({0x06});
        c.bus.Command({0x02, 0x58, 0x00, 0x10, 0x00, 0x00});
    }
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(sim::PowerOnFlash(dir.string(), log, error)) << error;
    EXPECT_EQ(log.str(), "power-on: serial flash: program of page 0x580000 cut short by the power loss\n");
    SerialFlash dev;
    ASSERT_TRUE(dev.OpenImage((dir / "sflash.bin").string()));
    EXPECT_FALSE(dev.Busy());
    fs::remove_all(dir);
}

TEST(ConfigControllerModel, BusyFromTheClockAndTheAnswers) {
    plat::ConfigController ctl;
    uint64_t now = 100;
    ctl.SetClock([&now] { return now; });
    ctl.SetBusyCounts(10);
    ctl.Write(plat::ConfigController::kCommand, 0x17000000, 4);
    EXPECT_EQ(ctl.Read(plat::ConfigController::kStatus, 4), 0x80000001u);
    now += 10;
    EXPECT_EQ(ctl.Read(plat::ConfigController::kStatus, 4), 1u);
    ctl.SetPresent(false);
    ctl.Write(plat::ConfigController::kCommand, 0, 4);
    ctl.Write(plat::ConfigController::kCommand, 0x24000000, 4);  // before the first ended
    EXPECT_EQ(ctl.overruns(), 1u);
    now += 10;
    EXPECT_EQ(ctl.Read(plat::ConfigController::kStatus, 4), 0u);
}

}  // namespace

}  // namespace serial_flash_model_test
