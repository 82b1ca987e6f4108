// What the stack start needs from the link side (discovery, links and the
// request records), in its least form: nothing to prepare, no records to
// clear, no paired-list request, and a GAP callback that knows only the
// start event. The link side's own files define the full functions; these
// weak ones stand while they are absent.
#include "Bluetooth/bt_power.h"
#include "system/syserr.h"

extern "C" {

__attribute__((weak)) void BT_LinksPrepareForStart(void) {}
__attribute__((weak)) void BT_ClearRequestRecords(void) {}
__attribute__((weak)) void BT_RequestPairedList(void) {}

__attribute__((weak)) uint32_t BT_OnStackEvent(ClxHandle stack, ClxHandle /*profile*/, uint32_t event,
                                               const void* /*data*/, uint32_t status) {
    if (event != CLX_EV_GAP_STACK_STARTED) return 0;
    if (status != 0) SYSERR_Fatal(status, 0, SYSERR_CALLER());
    BT_PostStackReady(stack);
    return 1;
}

}  // extern "C"
