// A script for sim::CoapEndpoint's server role: the peer radio a bearer
// registers, answering the radio's requests by method and path and sending
// notifications to its observations. The same script drives the test
// network's peer and the host tool coap-peer.
//
// Format (JSON):
//   {"rules": [{"method": "GET", "path": "radio/v0", "code": "2.05",
//               "payload": "0801", "location": "voice/v0/sessions/12",
//               "delay_ms": 0, "answer": "reply", "times": 0}, ...],
//    "notifications": [{"path": "network/v0", "at_ms": 3000,
//                       "code": "2.05", "payload": "0805"}, ...]}
// A request takes the first rule whose method ("*" or absent: any) and path
// ("*": any; "prefix/*": that prefix and below) match and whose "times" (0
// or absent: unlimited) is not used up. "payload" is hex (the protobuf
// bytes), "location" becomes Location-Path options, "delay_ms" answers
// separately that much later, "answer" is "reply" (default), "none" (no
// answer) or "reset" (RST). A request no rule matches gets 4.04.
// Notifications go out at at_ms (ms after the start) to every observation
// of the path registered by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/coap_endpoint.h"

namespace sim {

class CoapScript {
public:
    struct Rule {
        std::string method;  // "GET", "POST", "PUT", "DELETE" or "*"
        std::string path;
        CoapEndpoint::Reply reply;
        uint32_t times = 0;  // 0 = unlimited
        uint32_t used = 0;
    };
    struct Notification {
        std::string path;
        int64_t at_ms = 0;
        CoapEndpoint::Reply reply;
        bool sent = false;
    };

    // False with a reason for malformed JSON or unknown values.
    bool Parse(const std::string& text, std::string* error);
    // Installs the rules as the endpoint's answers (the script must outlive
    // the endpoint's use).
    void Attach(CoapEndpoint* endpoint);
    // Sends the notifications that are due; how many went out.
    size_t Poll(int64_t now_ms);

    const std::vector<Rule>& rules() const { return rules_; }
    const std::vector<Notification>& notifications() const { return notifications_; }

private:
    CoapEndpoint::Reply Answer(const CoapEndpoint::Message& request);

    CoapEndpoint* endpoint_ = nullptr;
    std::vector<Rule> rules_;
    std::vector<Notification> notifications_;
};

}  // namespace sim
