// Stand-in until the radio data services' transactions are built.
#include "data_services/standin_data_transaction.h"

#include "pers/pers_slots.h"
#include "system/util_standin_log.h"

// Takes a PERS slot for the caller's context and callback table first, so that the recorded start
// can carry the slot number along with the mode.
extern "C" uint8_t RDS_StartDataTransaction(uint32_t context, const PERS_SlotCallbacks* callbacks, uint32_t,
                                            uint32_t, uint32_t mode) {
    const uint8_t slot = PERS_SlotAlloc(context, callbacks);
    STANDIN_Call("RDS_StartDataTransaction", nullptr, mode, slot);
    return slot;
}
