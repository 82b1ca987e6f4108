// The Bluetooth air around the radio's controller model: scripted remote
// devices in virtual time. Each peer has a name, an address, a device kind,
// a PIN, an answer delay and a range flag:
//   headset        the headset service; answers or refuses the audio link
//                  and can drop it by itself;
//   serial device  only the serial port service; the bytes the radio sends
//                  go to its sink and the bytes given to it go to the radio;
//   key accessory  headset and serial port; sends key texts from a script
//                  once its port is open, or whenever given.
// Remote-device traffic uses the ACL header of platform/bt/bt_link_wire.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/bt_controller.h"

namespace sim {

enum class BtPeerKind { kHeadset, kSerial, kKeys };

struct BtPeerConfig {
    BtPeerKind kind = BtPeerKind::kHeadset;
    std::string name;
    uint8_t address[6] = {};  // least significant byte first
    std::string pin = "0000";
    uint64_t answer_ms = 20;   // delay of every answer
    bool in_range = true;
    bool leave_when_paired = false;  // goes out of range once a pairing succeeded
    bool accept_audio = true;  // headset: answers the audio link
    // Key accessory: texts sent once its serial port is open (delay, text).
    std::vector<std::pair<uint64_t, std::string>> key_script;
};

// "KIND:name=N,addr=A,pin=P[,port=pty|tcp:PORT][,answer=MS][,leave=paired]"
// with KIND headset, serial or keys and A as "11:22:33:44:55:66" (most
// significant byte first); answer the delay of every answer, leave=paired
// takes the device out of range once it paired (a test hook). The
// port (serial and keys only) comes back in `port` ("" = none). False with
// `error` set when malformed.
bool ParseBtPeer(const std::string& text, BtPeerConfig& config, std::string& port, std::string& error);

class BtAir : public plat::BtControllerAir {
public:
    struct Peer {
        BtPeerConfig config;
        uint16_t handle = 0;  // ACL link, 0 = none
        bool paging = false;
        uint8_t link_key[16] = {};
        bool key_valid = false;
        bool headset_open = false;
        bool audio_open = false;
        bool serial_open = false;
        std::vector<uint8_t> received;  // serial bytes from the radio
        std::function<void(const uint8_t*, size_t)> sink;
        unsigned pin_replies = 0;
        unsigned audio_requests = 0;  // audio opens and closes the radio asked for
    };

    BtAir() = default;
    Peer& AddPeer(const BtPeerConfig& config);
    Peer* Find(const std::string& name);
    const std::vector<std::unique_ptr<Peer>>& peers() const { return peers_; }

    // Scenario steps (any time; they act through the controller's host).
    // A peer leaving range loses its link after the supervision delay.
    void SetInRange(Peer& peer, bool in_range);
    // The headset closes its audio link by itself.
    void DropAudio(Peer& peer);
    // Bytes from a serial-port device or key texts from a key accessory.
    void SendSerial(Peer& peer, const uint8_t* data, size_t length);
    void SendText(Peer& peer, const std::string& text) {
        SendSerial(peer, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    void OnCommand(plat::BtControllerHost& host, uint16_t opcode, const uint8_t* params, size_t length) override;
    void OnAcl(plat::BtControllerHost& host, uint16_t handle_flags, const uint8_t* data, size_t length) override;
    void OnReset() override;

    static constexpr uint64_t kPageTimeoutMs = 5120;
    static constexpr uint64_t kSupervisionMs = 200;

private:
    Peer* ByAddress(const uint8_t* address);
    Peer* ByHandle(uint16_t handle);
    void Complete(uint16_t opcode, uint8_t status, const uint8_t* address);
    void Event(uint8_t code, std::vector<uint8_t> params, uint64_t delay);
    void Acl(Peer& peer, uint8_t channel, uint8_t op, std::vector<uint8_t> payload, uint64_t delay);
    void LinkLost(Peer& peer, uint8_t reason);
    void StartKeyScript(Peer& peer);

    std::vector<std::unique_ptr<Peer>> peers_;
    plat::BtControllerHost* host_ = nullptr;
    uint16_t next_handle_ = 1;
    unsigned inquiry_ = 0;  // generation of the running inquiry (0 = none)
    unsigned generation_ = 0;
};

}  // namespace sim
