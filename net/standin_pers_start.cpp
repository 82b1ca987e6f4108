// Stand-in until the start-up's port services and the dial-up port getter exist (recorded): subsystem 17, the serial port manager and dial-up networking.
#include "net/standin_pers_start.h"

#include "location/gps/gps_ubx.h"
#include "net/portmgr.h"
#include "system/util_standin_log.h"
#include "trunked_app/map27/map27_task.h"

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
const PORTMGR_ServiceRecord* PORTMGR_StartServiceFor(uint32_t function_code) {
    switch (function_code) {
        case 0: return &kService<0>;
        case 1: return &kService<1>;
        case 3: return &kService<3>;
        case 4: return MAP27_GetService();  // the MAP27 link's own attach and detach
        case 5: return &kService<5>;
        case 6: return &GPS_ServiceOps;  // the GPS receiver's own port service
        case 9: return &kService<9>;
        case 18: return &kService<18>;
        default: return nullptr;
    }
}
}
