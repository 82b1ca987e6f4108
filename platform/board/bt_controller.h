// The Bluetooth controller at the far end of serial port index 1: an HCI
// controller speaking the UART transport (H4). It listens only once the
// channel runs at baud-rate code 7 and the radio has powered it (expander
// port 3 lines and the supply user); until then it is silent.
//
// It answers HCI Reset and Read Local Version Information itself, checks the
// initialisation script and the address and settings commands of its family
// (manufacturer 15, family A, or 13, family B), and hands every command
// about remote devices and all ACL traffic to an air (BtControllerAir).
// Scriptable faults make it answer wrongly on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

class UartModel;

// HCI opcodes (OGF << 10 | OCF) the controller knows.
namespace hci {
inline constexpr uint16_t kInquiry = 0x0401;
inline constexpr uint16_t kInquiryCancel = 0x0402;
inline constexpr uint16_t kCreateConnection = 0x0405;
inline constexpr uint16_t kDisconnect = 0x0406;
inline constexpr uint16_t kAcceptConnection = 0x0409;
inline constexpr uint16_t kRejectConnection = 0x040A;
inline constexpr uint16_t kLinkKeyReply = 0x040B;
inline constexpr uint16_t kLinkKeyNegativeReply = 0x040C;
inline constexpr uint16_t kPinCodeReply = 0x040D;
inline constexpr uint16_t kPinCodeNegativeReply = 0x040E;
inline constexpr uint16_t kAuthenticationRequested = 0x0411;
inline constexpr uint16_t kRemoteNameRequest = 0x0419;
inline constexpr uint16_t kSetupSyncConnection = 0x0428;
inline constexpr uint16_t kReset = 0x0C03;
inline constexpr uint16_t kWriteLocalName = 0x0C13;
inline constexpr uint16_t kWriteScanEnable = 0x0C1A;
inline constexpr uint16_t kWriteClassOfDevice = 0x0C24;
inline constexpr uint16_t kReadLocalVersion = 0x1001;
inline constexpr uint16_t kReadBdAddr = 0x1009;
// Events.
inline constexpr uint8_t kEvInquiryComplete = 0x01;
inline constexpr uint8_t kEvInquiryResult = 0x02;
inline constexpr uint8_t kEvConnectionComplete = 0x03;
inline constexpr uint8_t kEvConnectionRequest = 0x04;
inline constexpr uint8_t kEvDisconnectionComplete = 0x05;
inline constexpr uint8_t kEvAuthenticationComplete = 0x06;
inline constexpr uint8_t kEvRemoteNameComplete = 0x07;
inline constexpr uint8_t kEvCommandComplete = 0x0E;
inline constexpr uint8_t kEvCommandStatus = 0x0F;
inline constexpr uint8_t kEvPinCodeRequest = 0x16;
inline constexpr uint8_t kEvLinkKeyRequest = 0x17;
inline constexpr uint8_t kEvLinkKeyNotification = 0x18;
inline constexpr uint8_t kEvSyncConnectionComplete = 0x2C;
// Status codes.
inline constexpr uint8_t kUnknownCommand = 0x01;
inline constexpr uint8_t kPageTimeout = 0x04;
inline constexpr uint8_t kAuthenticationFailure = 0x05;
inline constexpr uint8_t kInvalidParameters = 0x12;
inline constexpr uint8_t kLocalHostTerminated = 0x16;
}  // namespace hci

// What the air may do with the controller: send events and ACL data to the
// host, and run work later in virtual time.
class BtControllerHost {
public:
    virtual ~BtControllerHost() = default;
    virtual void SendEvent(uint8_t code, const uint8_t* params, size_t length) = 0;
    virtual void SendAcl(uint16_t handle_flags, const uint8_t* data, size_t length) = 0;
    // Runs fn after ms of virtual time unless the controller resets first.
    virtual void After(uint64_t ms, std::function<void()> fn) = 0;
    // Command Status for a command the air took.
    void CommandStatus(uint16_t opcode, uint8_t status);
    // The controller's own address, least significant byte first.
    virtual const uint8_t* LocalAddress() const = 0;
};

// The radio's surroundings as the controller sees them. The commands about
// remote devices (Inquiry, Inquiry Cancel, Create Connection, Disconnect,
// Accept/Reject Connection, Link Key and PIN Code replies, Authentication
// Requested, Remote Name Request, Setup Synchronous Connection) and every
// ACL packet go here; the air answers with Command Status and later events
// through the host.
class BtControllerAir {
public:
    virtual ~BtControllerAir() = default;
    virtual void OnCommand(BtControllerHost& host, uint16_t opcode, const uint8_t* params, size_t length);
    virtual void OnAcl(BtControllerHost& host, uint16_t handle_flags, const uint8_t* data, size_t length);
    // The controller was reset: every link and inquiry is gone.
    virtual void OnReset() {}
};
// The default air has no peers: an inquiry completes with none found after
// its inquiry length, a connection attempt fails with a page time-out after
// 5.12 s, authentication and disconnection of unknown handles fail with
// "unknown connection", ACL data is dropped.
BtControllerAir& EmptyBtAir();

// Faults to script, each for the next matching command (or all, count < 0).
enum class BtFault {
    kNone,
    kStatus12,         // status 0x12 (invalid parameters)
    kTwoPackets,       // number of allowed command packets 2
    kOtherOpcode,      // echoes another opcode
    kShortAnswer,      // the answer stops after 3 bytes
    kSilence,          // no answer at all
};

class BtControllerModel {
public:
    static constexpr unsigned kChannel = 0;  // the hardware channel of serial port index 1
    static constexpr uint32_t kBaudCode = 7;
    static constexpr uint16_t kManufacturerA = 15;
    static constexpr uint16_t kManufacturerB = 13;
    static constexpr uint32_t kScriptABytes = 17514;
    static constexpr uint32_t kScriptBBytes = 8931;

    explicit BtControllerModel(UartModel& uart) : uart_(uart) {}
    ~BtControllerModel();

    // Attaches to (detaches from) serial channel 1.
    void Attach();
    void Detach();
    bool attached() const { return attached_; }
    // Forgets everything (power-on of the board); keeps the family, air and
    // faults.
    void PowerOn();

    // Family by manufacturer (15 A, 13 B; anything else answers as given).
    void SetManufacturer(uint16_t manufacturer) { manufacturer_ = manufacturer; }
    uint16_t manufacturer() const { return manufacturer_; }
    void SetAir(BtControllerAir* air) { air_ = air; }
    // A fault for the command with this opcode (0 = any command), for the
    // next count matching commands (-1 = every one).
    void SetFault(BtFault fault, uint16_t opcode = 0, int count = 1);
    void SetAddress(const uint8_t address[6]);  // least significant byte first

    // Observations (tests, the error reports of radio-sim).
    bool powered() const;
    bool script_loaded() const { return script_done_; }
    unsigned script_records() const { return script_records_; }
    uint32_t script_bytes() const { return script_bytes_; }
    bool address_set() const { return address_set_; }
    const uint8_t* address() const { return addr_; }
    unsigned resets() const { return resets_; }
    // Every command received, as opcodes in order.
    const std::vector<uint16_t>& commands() const { return commands_; }
    // The virtual time (counts) at which each of them arrived.
    const std::vector<uint64_t>& command_times() const { return command_times_; }
    // Problems found in what the host sent (wrong script, wrong address
    // command, unknown packet type); empty while all is well.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    class Host;
    void OnByte(uint8_t b);
    void OnPacket();
    void OnCommand(uint16_t opcode, const uint8_t* p, size_t n);
    // Answers Command Complete; true when a scripted fault changed it.
    bool Complete(uint16_t opcode, uint8_t status, const uint8_t* ret = nullptr, size_t ret_len = 0);
    void Send(const std::vector<uint8_t>& bytes);
    bool ApplyFault(uint16_t opcode, std::vector<uint8_t>& answer);
    void CheckVendor(uint16_t opcode, const uint8_t* p, size_t n);
    void FinishScript();
    void Problem(const std::string& text);

    UartModel& uart_;
    bool attached_ = false;
    uint16_t manufacturer_ = kManufacturerA;
    BtControllerAir* air_ = nullptr;
    Host* host_ = nullptr;
    unsigned generation_ = 0;
    std::vector<uint8_t> in_;
    struct Fault {
        BtFault kind;
        uint16_t opcode;
        int count;
    };
    std::vector<Fault> faults_;
    uint8_t addr_[6] = {0x01, 0x00, 0x00, 0xA0, 0x1B, 0x00};
    bool address_set_ = false;
    bool script_started_ = false, script_done_ = false;
    bool expect_skip2_ = false;
    bool script_final_ = false;     // family A: the closing 0x04E seen
    unsigned script_special_ = 0;   // A: 0x04C records, B: 0x305 records
    unsigned script_records_ = 0;
    uint32_t script_bytes_ = 0;
    unsigned resets_ = 0;
    std::vector<uint16_t> commands_;
    std::vector<uint64_t> command_times_;
    std::vector<std::string> problems_;
};

// The controller model of the board (created on first use).
BtControllerModel& BtController();

}  // namespace plat
