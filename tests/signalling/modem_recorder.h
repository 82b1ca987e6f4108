// A recording stand-in for the modem path of the signalling side: every
// call is appended to a log, the words handed to the modem are kept in
// order, and the sync option is a plain value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"

namespace modemrec {

struct State {
    std::string log;
    std::vector<uint16_t> sent;  // every transmit word, in order
    uint16_t option = 0x3B28;
    uint16_t tones[3] = {};
};

inline State& S() {
    static State s;
    return s;
}

inline void Add(const char* text) {
    S().log += text;
    S().log += ' ';
}

inline const CP_SigModemOps& Ops() {
    static const CP_SigModemOps ops = {
        [](uint16_t mode, uint32_t count, const uint16_t* words) {
            char t[32];
            std::snprintf(t, sizeof t, "params%u:%u", mode, static_cast<unsigned>(count));
            Add(t);
            S().sent.insert(S().sent.end(), words, words + count);
        },
        [] { Add("enterTx"); },
        [](uint16_t count, const uint16_t* words) -> uint32_t {
            char t[16];
            std::snprintf(t, sizeof t, "send:%u", count);
            Add(t);
            S().sent.insert(S().sent.end(), words, words + count);
            return 1;
        },
        [] { Add("leaveTx"); },
        [] { Add("enterRx"); },
        [] { Add("off"); },
        [] { Add("rxDone"); },
        [] { Add("out4"); },
        [] { Add("out5"); },
        []() -> uint16_t { return S().option; },
        [](uint16_t v) { S().option = v; },
        [](uint16_t mode, uint16_t a, uint16_t b) {
            S().tones[0] = mode;
            S().tones[1] = a;
            S().tones[2] = b;
            Add("tones");
        },
        [](uint16_t, uint16_t) { Add("level"); },
        [](uint16_t) {},
    };
    return ops;
}

// Installs the recorder with an empty log.
inline void Install() {
    S() = State{};
    CP_SigSetModemOps(&Ops());
}

inline void Remove() { CP_SigSetModemOps(nullptr); }

// The log since the last call, cleared.
inline std::string Take() {
    std::string t = S().log;
    S().log.clear();
    return t;
}

}  // namespace modemrec
