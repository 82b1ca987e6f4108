// A recording stand-in for the transmit control as the signalling side uses
// it: slots are handed out from 0, the last request and its callback are
// kept, and refusals, activity ends and owner notices are logged.
#pragma once

#include <cstdint>
#include <string>

#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_access.h"

namespace txrec {

struct State {
    CP_TxRequestRecord last{};
    CP_TxResultCallback* callback = nullptr;
    uint8_t argument = 0;
    unsigned requests = 0;
    uint8_t next_slot = 0;
    std::string log;
};

inline State& S() {
    static State s;
    return s;
}

inline const CP_SigTxOps& Ops() {
    static const CP_SigTxOps ops = {
        [](uint8_t) { return S().next_slot++; },
        [](const CP_TxRequestRecord* q, CP_TxResultCallback* cb, uint8_t arg) {
            S().last = *q;
            S().callback = cb;
            S().argument = arg;
            ++S().requests;
            S().log += "request ";
        },
        [](uint8_t slot, uint32_t kind, uint32_t type, uint32_t activity, uint8_t key, uint8_t tag, uint32_t mask) {
            S().log += "reject:" + std::to_string(slot) + "," + std::to_string(kind) + "," + std::to_string(type) +
                       "," + std::to_string(activity) + "," + std::to_string(key) + "," + std::to_string(tag) + "," +
                       std::to_string(mask) + " ";
        },
        [](uint32_t kind, uint32_t now) { S().log += "ended:" + std::to_string(kind) + "," + std::to_string(now) + " "; },
        [] { S().log += "owner "; },
    };
    return ops;
}

inline void Install() {
    S() = State{};
    CP_SigSetTxOps(&Ops());
}

inline void Remove() { CP_SigSetTxOps(nullptr); }

inline std::string Take() {
    std::string t = S().log;
    S().log.clear();
    return t;
}

}  // namespace txrec
