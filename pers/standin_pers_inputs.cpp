// Stand-in until the PERS-side digital inputs A and B exist (see the
// header).
#include "pers/standin_pers_inputs.h"

#include "system/util_standin_log.h"

extern "C" {
bool PERS_IsInputAConfigured(void) {
    STANDIN_Call("PERS_IsInputAConfigured", nullptr);
    return false;
}
bool PERS_IsInputAActive(void) {
    STANDIN_Call("PERS_IsInputAActive", nullptr);
    return false;
}
bool PERS_IsInputBConfigured(void) {
    STANDIN_Call("PERS_IsInputBConfigured", nullptr);
    return false;
}
bool PERS_IsInputBActive(void) {
    STANDIN_Call("PERS_IsInputBActive", nullptr);
    return false;
}
}
