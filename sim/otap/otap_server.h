// A scripted OTAP server: the far end of the radio's OTAP entity. It answers
// REGISTER_COMMANDs (registered, refused or not at all), sends
// QUERY_STATUS_COMMANDs and any datagram a script gives, and logs every
// datagram both ways in the event log's dump format ("Rx:  ..." for what
// arrives, "Tx:  ..." for what it sends). Its codec is sim/otap/otap_wire.h.
//
// Transport and time are the caller's: datagrams leave through the send
// function and arrive through OnDatagram; Poll runs the script at the
// caller's time in milliseconds (virtual time in tests and radio-sim, wall
// time in the host tool otap-server). The server listens on two ports: the
// OTAP port (registration, commands, the radio's responses) and the file
// port (where the radio sends files).
//
// A scenario (sim/otap/README.md) is a list of steps run one after the
// other; the number of steps done can be saved and given back, so that a
// restarted run continues where it stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/otap/otap_wire.h"

namespace sim {

class OtapServer {
public:
    using Bytes = otapwire::Bytes;
    enum class RegisterAnswer { kRegistered, kRefused, kSilent };

    struct Options {
        uint16_t port = 4000;       // the OTAP port
        uint16_t file_port = 4001;  // the second port
        // Where commands go before the radio's first REGISTER_COMMAND has
        // told its address (0: nowhere until then).
        uint32_t radio_address = 0;
        uint16_t radio_port = 4000;
    };
    // A datagram for the radio: from our port, to the radio's address and port.
    using SendFn = std::function<bool(uint16_t from_port, uint32_t to_address, uint16_t to_port, const Bytes& datagram)>;
    using LogFn = std::function<void(const std::string& line)>;
    // Scenario actions that belong to the line, not the server ("hangup",
    // "redial", "shared-channel"); the caller carries them out.
    using ActionFn = std::function<void(const std::string& action)>;
    // The number of scenario steps done, after each step.
    using ProgressFn = std::function<void(size_t steps_done)>;

    // One step of a scenario.
    struct Step {
        enum class Kind {
            kRegister,
            kWait,
            kWaitFor,
            kQueryStatus,
            kActivate,
            kRollback,
            kSend,
            kEntity,
            kAction,
            kSay,
            kTimes,
            kSendFile,
            kFetchFile,
            kAbortFile,
        };
        Kind kind = Kind::kSay;
        RegisterAnswer answer = RegisterAnswer::kRegistered;  // kRegister
        int64_t ms = 0;                                       // kWait; kWaitFor: 0 = no limit
        uint8_t type = 0;                                     // kWaitFor
        Bytes bytes;                                          // kSend
        bool file_port = false;                               // kSend: from the second port
        uint32_t entity = 0;                                  // kEntity
        uint32_t sufi = 0;                                    // kActivate, kRollback
        uint8_t activate_type = 0;                            // kActivate
        std::string text;                                     // kAction, kSay; the step's own line
        // kTimes: time A (a file job gives up after this long without a
        // datagram from the radio) and time B (the PUT_FILE_COMMAND repeat),
        // in ms.
        int64_t time_a = 60000, time_b = 10000;
        // kSendFile, kFetchFile, kAbortFile.
        struct File {
            uint32_t sufi = 0;
            uint32_t bytes = 0;       // data bytes of the file sent
            bool manifest = false;    // format 2 and the manifest flag
            uint16_t block = 165;     // block size
            uint32_t window = 1;      // seconds
            int64_t gap_ms = 50;      // between data blocks
            uint32_t loss = 0;        // percent of blocks not sent
            uint32_t dup = 0;         // percent of blocks sent twice
            uint32_t seed = 1;
            uint8_t reason = 1;       // kAbortFile
            std::string path;         // kSendFile "from PATH": a whole OTAP file
            Bytes whole;              // its bytes, read when the scenario is loaded
        } file;
    };
    // Parses a scenario text; false with "line N: why" in error.
    static bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error);
    static bool LoadScenarioFile(const std::string& path, std::vector<Step>* steps, std::string* error);

    OtapServer(Options options, SendFn send, LogFn log = nullptr);

    // ---- input and time
    // A datagram that arrived at our port to_port from from_address:from_port.
    void OnDatagram(int64_t now_ms, uint16_t to_port, uint32_t from_address, uint16_t from_port,
                    const Bytes& datagram);
    // Runs the scenario's steps that are due.
    void Poll(int64_t now_ms);

    // ---- scripting from C++
    void SetRegisterAnswer(RegisterAnswer answer) { answer_ = answer; }
    // The target T of commands: the entity id (default: the id of the last
    // REGISTER_COMMAND heard).
    void SetEntity(uint32_t entity) {
        entity_ = entity;
        entity_set_ = true;
    }
    // A QUERY_STATUS_COMMAND to the radio (R flag clear, no trailer).
    bool SendQueryStatus();
    // An ACTIVATE_COMMAND (SUFI and activation type) or a ROLLBACK_COMMAND
    // (SUFI) to the radio (R flag clear, CRC-16 trailer: the radio takes
    // them only with it).
    bool SendActivate(uint32_t sufi, uint8_t type);
    bool SendRollback(uint32_t sufi);
    // A unicast datagram (its Ns is ours when ns_auto) or raw bytes to the
    // radio, from the OTAP port or the file port.
    bool Send(otapwire::Unicast d, bool ns_auto = true);
    bool SendRaw(const Bytes& datagram, bool from_file_port = false);

    // Where commands go until a REGISTER_COMMAND tells the radio's address.
    void SetRadioAddress(uint32_t address, uint16_t port) {
        radio_address_ = address;
        radio_port_ = port;
    }

    // The scenario, with the number of its steps already done (a restarted
    // run): the register and entity steps among those are taken over.
    void SetScenario(std::vector<Step> steps, size_t steps_done = 0);
    void OnAction(ActionFn fn) { action_ = std::move(fn); }
    void OnProgress(ProgressFn fn) { progress_ = std::move(fn); }

    // ---- records
    struct Record {
        int64_t ms = 0;
        bool received = false;  // else sent
        uint16_t port = 0;      // our port
        uint32_t address = 0;   // the radio's
        uint16_t radio_port = 0;
        Bytes bytes;
        std::string line;  // "Rx:  ..." / "Tx:  ..."
    };
    const std::vector<Record>& records() const { return records_; }
    // Received unicast datagrams that decode, of one type.
    std::vector<otapwire::Unicast> Received(uint8_t type) const;
    // The files sent, by SUFI (the whole OTAP file), and the files fetched.
    const std::vector<std::pair<uint32_t, Bytes>>& files_sent() const { return sent_files_; }
    const std::vector<std::pair<uint32_t, Bytes>>& files_fetched() const { return fetched_files_; }
    size_t steps_done() const { return next_step_; }
    bool scenario_done() const { return next_step_ >= steps_.size(); }
    uint32_t radio_address() const { return radio_address_; }
    uint16_t radio_port() const { return radio_port_; }
    uint32_t entity() const { return entity_; }
    uint64_t undecodable() const { return undecodable_; }

private:
    // A file being sent (PUT_FILE_COMMANDs and data blocks from the file
    // port) or fetched (GET_FILE_COMMAND; hole lists and Done from the OTAP
    // port).
    struct FileJob {
        bool active = false;
        bool fetch = false;
        bool ended = false;
        Step::File f;
        Bytes file;                     // sending: the whole OTAP file
        uint32_t blocks = 0;
        std::vector<uint32_t> pending;  // sending: blocks still to send, in order
        std::vector<bool> have;         // fetching: blocks received
        std::vector<Bytes> parts;       // fetching: their bytes
        uint32_t transfer = 0;          // fetching: T of the radio's PUT_FILE_COMMAND
        uint16_t block_size = 0;        // fetching: from that command
        int64_t next_ms = 0;            // sending: the next block or PUT
        int64_t last_heard_ms = 0;
        uint32_t rng = 1;
    };
    bool RunFileJob(int64_t now_ms);
    void FileJobDatagram(const Bytes& datagram);
    void SendPutFile(bool r);
    uint32_t Random();
    bool Transmit(uint16_t from_port, const Bytes& datagram);
    void Say(const std::string& line);
    bool RunStep(int64_t now_ms, const Step& s);

    Options opt_;
    SendFn send_;
    LogFn log_;
    ActionFn action_;
    ProgressFn progress_;
    RegisterAnswer answer_ = RegisterAnswer::kRegistered;
    uint32_t radio_address_ = 0;
    uint16_t radio_port_ = 0;
    uint32_t entity_ = 0;
    bool entity_set_ = false;
    uint8_t ns_ = 0;
    int64_t now_ms_ = 0;
    std::vector<Record> records_;
    uint64_t undecodable_ = 0;
    std::vector<Step> steps_;
    size_t next_step_ = 0;
    bool step_started_ = false;
    int64_t step_start_ms_ = 0;
    size_t step_start_record_ = 0;
    int64_t time_a_ms_ = 60000;
    int64_t time_b_ms_ = 10000;
    FileJob job_;
    std::vector<std::pair<uint32_t, Bytes>> sent_files_;
    std::vector<std::pair<uint32_t, Bytes>> fetched_files_;
};

}  // namespace sim
