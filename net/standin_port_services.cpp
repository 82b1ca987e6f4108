// Least form: the port service of function code 18, recorded (see the header).
#include "net/standin_port_services.h"

#include "net/portmgr.h"
#include "system/util_standin_log.h"

namespace {
template <uint32_t Code>
uint32_t Open(PORT_Port*) {
    STANDIN_Call("PORT_ServiceOpen", nullptr, Code);
    return 0;
}
template <uint32_t Code>
void Close(PORT_Port*) {
    STANDIN_Call("PORT_ServiceClose", nullptr, Code);
}
template <uint32_t Code>
constexpr PORTMGR_ServiceRecord kService{&Open<Code>, &Close<Code>};
}  // namespace

extern "C" {
const PORTMGR_ServiceRecord* PORTMGR_StandinServiceFor(uint32_t function_code) {
    switch (function_code) {
        case 18: return &kService<18>;
        default: return nullptr;
    }
}
}
