// The Bluetooth controller model at the far end of serial port index 1.
#include "bt_controller.h"

#include <cstdio>
#include <cstring>

#include "board_devices.h"
#include "plat/kernel.h"

namespace plat {

namespace {

// Plays a Bluetooth controller on a serial channel: bytes from the radio are gathered into HCI
// packets and the answers are injected back into the same channel. Link control commands and ACL
// data go to an air object, by default one where no device answers; the other commands are
// answered by the model itself. Vendor commands are also checked and counted as script records,
// and a reset judges whether the script was complete. Attach must run before bytes arrive, as it
// creates the host object handed to the air. Delayed work carries a generation number, so a reset
// or power-on cancels it.
constexpr uint8_t kUnknownConnection = 0x02;

// Script shape of each family.
constexpr unsigned kScriptARecords = 100;
// Records with command 0x04C; the closing 0x04E makes up the 100.
constexpr unsigned kScriptAWrites = 99;
constexpr unsigned kScriptBRecords = 48;
// How many of the 48 records must be command 0x305.
constexpr unsigned kScriptB305 = 36;

std::string Hex(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

}  // namespace

void BtControllerHost::CommandStatus(uint16_t opcode, uint8_t status) {
    // The 1 is the number of commands the radio may send next. The opcode goes low byte first:
    // 0x0405 is sent as 05 04.
    const uint8_t p[4] = {status, 1, static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8)};
    SendEvent(hci::kEvCommandStatus, p, sizeof p);
}

// ---- the default air: nobody around

void BtControllerAir::OnCommand(BtControllerHost& host, uint16_t opcode, const uint8_t* params, size_t length) {
    // Sends a command complete event with 4 parameter bytes, or 10 when an address is given.
    auto complete = [&host, opcode](uint8_t status, const uint8_t* address) {
        uint8_t p[10] = {1, static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8), status};
        size_t n = 4;
        if (address != nullptr) {
            std::memcpy(&p[4], address, 6);
            n = 10;
        }
        host.SendEvent(hci::kEvCommandComplete, p, n);
    };
    uint8_t address[6] = {};
    // Copied before the opcode is looked at; commands that do not start with an address leave it
    // unused.
    if (length >= 6) std::memcpy(address, params, 6);
    switch (opcode) {
        case hci::kInquiry: {
            // The length follows a 3-byte access code and counts units of 1.28 s: 8 units end the
            // inquiry after 10240 ms.
            const uint8_t units = length >= 4 ? params[3] : 1;
            host.CommandStatus(opcode, 0);
            host.After(uint64_t{units} * 1280, [&host] {
                const uint8_t status = 0;
                host.SendEvent(hci::kEvInquiryComplete, &status, 1);
            });
            break;
        }
        case hci::kInquiryCancel:
            complete(0, nullptr);
            break;
        case hci::kCreateConnection:
            host.CommandStatus(opcode, 0);
            // The local address is gone when the timer fires 5120 ms later, so the lambda holds
            // its own copy.
            host.After(5120, [&host, address_copy = std::string(reinterpret_cast<char*>(address), 6)] {
                uint8_t p[11] = {hci::kPageTimeout, 0, 0};
                std::memcpy(&p[3], address_copy.data(), 6);
                p[9] = 1;  // ACL
                p[10] = 0;
                host.SendEvent(hci::kEvConnectionComplete, p, sizeof p);
            });
            break;
        case hci::kRemoteNameRequest:
            host.CommandStatus(opcode, 0);
            host.After(5120, [&host, address_copy = std::string(reinterpret_cast<char*>(address), 6)] {
                // Status, address and a 248-byte name left at zero: 255 bytes, the most an event
                // can carry.
                uint8_t p[1 + 6 + 248] = {hci::kPageTimeout};
                std::memcpy(&p[1], address_copy.data(), 6);
                host.SendEvent(hci::kEvRemoteNameComplete, p, sizeof p);
            });
            break;
        case hci::kLinkKeyReply:
        case hci::kLinkKeyNegativeReply:
        case hci::kPinCodeReply:
        case hci::kPinCodeNegativeReply:
            // There is no link in this air, so key and PIN replies are refused with the address
            // they named.
            complete(kUnknownConnection, address);
            break;
        case hci::kAcceptConnection:
        case hci::kRejectConnection:
        case hci::kAuthenticationRequested:
        case hci::kDisconnect:
        case hci::kSetupSyncConnection:
            // Refused in the status event itself, so no completion event follows.
            host.CommandStatus(opcode, kUnknownConnection);
            break;
        default:
            host.CommandStatus(opcode, hci::kUnknownCommand);
            break;
    }
}

void BtControllerAir::OnAcl(BtControllerHost&, uint16_t, const uint8_t*, size_t) {}

BtControllerAir& EmptyBtAir() {
    static BtControllerAir air;
    return air;
}

// ---- the model's side towards the air

class BtControllerModel::Host final : public BtControllerHost {
public:
    explicit Host(BtControllerModel& m) : m_(m) {}
    void SendEvent(uint8_t code, const uint8_t* params, size_t length) override {
        // 0x04 marks an event packet. Its length field is one byte, so length must not exceed 255.
        std::vector<uint8_t> b = {0x04, code, static_cast<uint8_t>(length)};
        b.insert(b.end(), params, params + length);
        m_.Send(b);
    }
    void SendAcl(uint16_t handle_flags, const uint8_t* data, size_t length) override {
        // 0x02 marks ACL data; handle and length both go low byte first, so length must fit 16
        // bits.
        std::vector<uint8_t> b = {0x02, static_cast<uint8_t>(handle_flags & 0xFF),
                                  static_cast<uint8_t>(handle_flags >> 8), static_cast<uint8_t>(length & 0xFF),
                                  static_cast<uint8_t>(length >> 8)};
        b.insert(b.end(), data, data + length);
        m_.Send(b);
    }
    void After(uint64_t ms, std::function<void()> fn) override {
        const unsigned g = m_.generation_;
        // The event holds a plain pointer to the model, so the model must outlive the events it
        // has pending.
        BtControllerModel* m = &m_;
        ScheduleEvent(Now() + ms * kCountsPerMs, [m, g, fn = std::move(fn)] {
            if (g == m->generation_) fn();
        });
    }
    const uint8_t* LocalAddress() const override { return m_.addr_; }

private:
    BtControllerModel& m_;
};

BtControllerModel::~BtControllerModel() {
    // The sink calls into this object, so it is taken off the channel first.
    Detach();
    delete host_;
}

void BtControllerModel::Attach() {
    if (host_ == nullptr) host_ = new Host(*this);
    uart_.SetSink(kChannel, [this](uint8_t b) { OnByte(b); });
    attached_ = true;
}

void BtControllerModel::Detach() {
    if (!attached_) return;
    uart_.SetSink(kChannel, nullptr);
    attached_ = false;
}

void BtControllerModel::PowerOn() {
    ++generation_;
    in_.clear();
    faults_.clear();
    // Only the mark is cleared; addr_ keeps its last value across a power-on.
    address_set_ = false;
    script_started_ = script_done_ = false;
    expect_skip2_ = false;
    script_records_ = 0;
    script_bytes_ = 0;
    script_special_ = 0;
    script_final_ = false;
    resets_ = 0;
    commands_.clear();
    command_times_.clear();
    problems_.clear();
    if (air_ != nullptr) air_->OnReset();
}

void BtControllerModel::SetFault(BtFault fault, uint16_t opcode, int count) {
    // Faults are tried in the order they were added, so an earlier one wins when two match.
    faults_.push_back(Fault{fault, opcode, count});
}

void BtControllerModel::SetAddress(const uint8_t address[6]) { std::memcpy(addr_, address, 6); }

bool BtControllerModel::powered() const {
    BoardDevices& b = Board();
    // Needs pin latch 3 and both bits 1 and 3 of latch register 3: 0x0B passes, 0x08 does not.
    return b.gpio.latch(3) && (b.latch.reg(3) & 0x0A) == 0x0A;
}

void BtControllerModel::Problem(const std::string& text) {
    problems_.push_back(text);
    std::fprintf(stderr, "bt-controller: %s\n", text.c_str());
}

void BtControllerModel::Send(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) uart_.Inject(kChannel, bytes.data(), bytes.size());
}

void BtControllerModel::OnByte(uint8_t b) {
    // Silent until powered and at its line speed.
    if (!powered() || uart_.baud(kChannel) != kBaudCode) {
        // A half-received packet is dropped too, so the first byte after power returns is read as
        // a packet type.
        in_.clear();
        return;
    }
    in_.push_back(b);
    const uint8_t type = in_[0];
    if (type == 0x01) {
        // Byte 3 is the parameter length: a command with 6 parameter bytes is complete at 10
        // bytes. The size test comes first so that byte 3 exists.
        if (in_.size() < 4 || in_.size() < 4u + in_[3]) return;
        const auto opcode = static_cast<uint16_t>(in_[1] | in_[2] << 8);
        std::vector<uint8_t> params(in_.begin() + 4, in_.end());
        // params is a copy, so the buffer can be emptied before the command is handled.
        in_.clear();
        OnCommand(opcode, params.data(), params.size());
    } else if (type == 0x02) {
        if (in_.size() < 5) return;
        // ACL data has a 5-byte header with a 16-bit length: 20 data bytes make a packet of 25.
        const size_t length = in_[3] | in_[4] << 8;
        if (in_.size() < 5 + length) return;
        const auto handle = static_cast<uint16_t>(in_[1] | in_[2] << 8);
        std::vector<uint8_t> data(in_.begin() + 5, in_.end());
        in_.clear();
        BtControllerAir& air = air_ != nullptr ? *air_ : EmptyBtAir();
        air.OnAcl(*host_, handle, data.data(), data.size());
    } else {
        Problem("unknown packet type " + std::to_string(type));
        // Only this one byte is dropped, so the next byte is tried as a packet type.
        in_.clear();
    }
}

// Lets the first matching fault change the finished answer. Byte 3 of the answer is the packet
// count, byte 4 the low opcode byte and byte 6 the status. True tells the caller that the answer
// was spoiled.
bool BtControllerModel::ApplyFault(uint16_t opcode, std::vector<uint8_t>& answer) {
    for (Fault& f : faults_) {
        // Opcode 0 matches every command, a count of 0 is used up and a negative count never runs
        // out.
        if (f.count == 0 || (f.opcode != 0 && f.opcode != opcode)) continue;
        if (f.count > 0) --f.count;
        switch (f.kind) {
            case BtFault::kNone:
                // Uses up a count but leaves the answer good, so such an entry holds back later
                // faults for a number of commands.
                return false;
            case BtFault::kStatus12:
                if (answer.size() > 6) answer[6] = hci::kInvalidParameters;
                break;
            case BtFault::kTwoPackets:
                if (answer.size() > 3) answer[3] = 2;
                break;
            case BtFault::kOtherOpcode:
                if (answer.size() > 4) answer[4] = static_cast<uint8_t>(answer[4] + 1);
                break;
            case BtFault::kShortAnswer:
                // Leaves packet type, event code and a length byte that still announces the full
                // answer.
                answer.resize(3);
                break;
            case BtFault::kSilence:
                // Send passes over an empty packet, so the radio gets no answer.
                answer.clear();
                break;
        }
        return true;
    }
    return false;
}

bool BtControllerModel::Complete(uint16_t opcode, uint8_t status, const uint8_t* ret, size_t ret_len) {
    // The length covers the packet count, two opcode bytes and the status before the return
    // values: a 6-byte address gives 10.
    std::vector<uint8_t> b = {0x04, hci::kEvCommandComplete, static_cast<uint8_t>(4 + ret_len), 1,
                              static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8), status};
    if (ret_len > 0) b.insert(b.end(), ret, ret + ret_len);
    const bool faulted = ApplyFault(opcode, b);
    Send(b);
    return faulted;
}

void BtControllerModel::FinishScript() {
    // A reset with no script open judges nothing, so repeated resets raise no problem.
    if (!script_started_ || script_done_) return;
    const bool a = manufacturer_ == kManufacturerA;
    // The totals must match exactly, so one lost or repeated record fails the script. Family A
    // must also have sent its closing record.
    const bool ok = a ? script_records_ == kScriptARecords && script_bytes_ == kScriptABytes &&
                            script_special_ == kScriptAWrites && script_final_
                      : script_records_ == kScriptBRecords && script_bytes_ == kScriptBBytes &&
                            script_special_ == kScriptB305;
    if (ok) {
        script_done_ = true;
    } else {
        Problem("script incomplete: " + std::to_string(script_records_) + " records, " +
                std::to_string(script_bytes_) + " bytes");
    }
    script_started_ = false;
}

void BtControllerModel::CheckVendor(uint16_t opcode, const uint8_t* p, size_t n) {
    const uint16_t ocf = opcode & 0x3FF;
    const bool a = manufacturer_ == kManufacturerA;
    auto length = [&](size_t want) {
        // Only reports the wrong length; the caller carries on.
        if (n != want) Problem("vendor " + Hex(ocf) + " with " + std::to_string(n) + " bytes");
    };
    auto set_address = [&](bool reversed) {
        length(6);
        if (n != 6) return;
        uint8_t le[6];
        // addr_ is held least significant byte first, so the family that sends the other order has
        // its bytes turned round.
        for (int i = 0; i < 6; ++i) le[i] = reversed ? p[5 - i] : p[i];
        static const uint8_t kZero[6] = {};
        if (std::memcmp(le, kZero, 6) == 0) {
            Problem("all-zero address");
            return;
        }
        std::memcpy(addr_, le, 6);
        address_set_ = true;
    };
    if (a) {
        // Tested before the switch, which would report both commands as unexpected.
        if (script_started_ && !script_final_ && (ocf == 0x04C || ocf == 0x04E)) {
            ++script_records_;
            // Opcode and length take 3 bytes, counted with the parameters: 250 parameter bytes add
            // 253.
            script_bytes_ += 3 + static_cast<uint32_t>(n);
            if (ocf == 0x04C) ++script_special_;
            if (ocf == 0x04E) {
                length(4);
                script_final_ = true;
            }
            return;
        }
        switch (ocf) {
            case 0x02E:
                // Starts again from zero even when a script is already under way.
                script_started_ = true;
                script_done_ = false;
                script_final_ = false;
                script_records_ = script_special_ = 0;
                script_bytes_ = 0;
                return;
            case 0x001:  // address, least significant byte first on the wire
                set_address(false);
                return;
            case 0x01C:
                length(5);
                return;
            case 0x027:
                length(12);
                return;
            case 0x051:
                length(16);
                return;
            case 0x014:
                // Both 7 and 1 bytes are accepted; for other lengths the call is certain to
                // report.
                if (n != 7 && n != 1) length(7);
                return;
            case 0x02B:
                length(2);
                return;
            default:
                Problem("family A: unexpected vendor command " + Hex(ocf));
                return;
        }
    }
    switch (ocf) {
        case 0x006:  // address, most significant byte first
            set_address(true);
            return;
        case 0x210:
            length(5);
            return;
        case 0x106:
            length(34);
            return;
        case 0x15B:
            length(2);
            return;
        case 0x1DD:
            length(1);
            return;
        case 0x185:
        case 0x184:
            length(12);
            return;
        case 0x188:
            length(1);
            return;
        case 0x117:
            length(2);
            return;
        default:
            break;
    }
    // Anything else is a script record (after the controller was identified).
    if (!script_started_) {
        // This family has no opening command, so the first command not listed above starts the
        // count.
        script_started_ = true;
        script_done_ = false;
        script_records_ = script_special_ = 0;
        script_bytes_ = 0;
    }
    ++script_records_;
    // One more byte per record than in family A, as many as packet type, opcode and length take
    // together.
    script_bytes_ += 4 + static_cast<uint32_t>(n);
    if (ocf == 0x305) ++script_special_;
}

void BtControllerModel::OnCommand(uint16_t opcode, const uint8_t* p, size_t n) {
    // Logged before it is handled, so refused commands are listed too. The two lists grow
    // together: equal positions belong to the same command.
    commands_.push_back(opcode);
    command_times_.push_back(Now());
    // The top 6 bits are the group and the low 10 the command: 0x0C03 is group 3, command 3.
    const uint8_t ogf = static_cast<uint8_t>(opcode >> 10);
    if (ogf == 0x01) {  // link control: the air's
        BtControllerAir& air = air_ != nullptr ? *air_ : EmptyBtAir();
        air.OnCommand(*host_, opcode, p, n);
        return;
    }
    if (ogf == 63) {
        // Kept to undo the counting: with 10 records counted, a spoiled eleventh leaves 10, and
        // its repeat makes 11.
        const unsigned records = script_records_, special = script_special_;
        const uint32_t bytes = script_bytes_;
        CheckVendor(opcode, p, n);
        const bool a = manufacturer_ == kManufacturerA;
        if (Complete(opcode, 0)) {  // a refused or garbled record is sent again
            script_records_ = records;
            script_special_ = special;
            script_bytes_ = bytes;
        }
        if (a && (opcode & 0x3FF) == 0x02E) {
            static const uint8_t kTwo[2] = {0x00, 0x00};  // the loader's two extra bytes
            // Sent raw, without a packet type, after the answer and whatever fault was applied to
            // it.
            Send(std::vector<uint8_t>(kTwo, kTwo + 2));
        }
        return;
    }
    switch (opcode) {
        case hci::kReset:
            ++resets_;
            FinishScript();
            if (air_ != nullptr) air_->OnReset();
            ++generation_;  // pending air work of before the reset is dropped
            // Sent at once and not through After, so the raised generation does not drop it.
            Complete(opcode, 0);
            return;
        case hci::kReadLocalVersion: {
            // HCI version 4, revision 0x1000, LMP version 4, the manufacturer and LMP subversion
            // 1; two-byte values go low byte first.
            const uint8_t ret[8] = {4, 0x00, 0x10, 4, static_cast<uint8_t>(manufacturer_ & 0xFF),
                                    static_cast<uint8_t>(manufacturer_ >> 8), 0x01, 0x00};
            Complete(opcode, 0, ret, sizeof ret);
            return;
        }
        case hci::kReadBdAddr:
            Complete(opcode, 0, addr_, 6);
            return;
        case 0x1005: {  // Read Buffer Size
            // ACL packets of up to 0x03FD = 1021 bytes, synchronous ones of up to 64, and 8
            // buffers for each.
            const uint8_t ret[7] = {0xFD, 0x03, 64, 8, 0, 8, 0};
            Complete(opcode, 0, ret, sizeof ret);
            return;
        }
        default:
            break;
    }
    if (ogf == 0x02 || ogf == 0x03 || ogf == 0x04 || ogf == 0x05) {
        Complete(opcode, 0);  // settings and information: accepted
        return;
    }
    Complete(opcode, hci::kUnknownCommand);
}

BtControllerModel& BtController() {
    // The first call also builds the board if needed; the model hears nothing until Attach.
    static BtControllerModel model(Board().uart);
    return model;
}

}  // namespace plat
