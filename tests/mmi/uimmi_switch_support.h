// The UI message switch tests' board: the storage and the "PERS task" and
// "UIMMI_ENGINE task" queues up (no task threads), the radio view records,
// call view, dual view and status state at power-on, the screens replaced
// by a recorder, and group-0x1C messages built from a radio node.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_status.h"
#include "mmi/uimmi_switch.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/util_standin_log.h"
#include "tests/pers/pers_feature_support.h"

namespace switchtest {

using perstest::Bytes;

// Slots of the nodes the tests use: slot 1 is the local radio (node 8).
inline constexpr uint8_t kSlotNode8 = 1;
inline constexpr uint8_t kSlotNode9 = 3;
inline constexpr uint8_t kNode8 = 8;
inline constexpr uint8_t kNode9 = 9;
inline constexpr uint8_t kNodeWithoutRecord = 10;

// Numbers handed to the screens, in order.
inline std::vector<uint16_t>& Screened() {
    static std::vector<uint16_t> s;
    return s;
}
inline void RecordScreens(const OS_Message* m) { Screened().push_back(m->number); }

// A board at power-on; kind is the attachment's radio kind (0 the default
// conventional radio, 1 a trunked radio).
inline void OnView(uint32_t kind, std::function<void()> body) {
    static std::function<void()> b;
    static uint32_t k;
    b = std::move(body);
    k = kind;
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        perstest::InitQueue(OS_TASK_HAL);  // the control head's events
        UIMMI_RecordsResetForTest();
        UIMMI_CallViewResetForTest();
        UIMMI_DualViewResetForTest();
        UIMMI_StatusResetForTest();
        UIMMI_AttachResetForTest();
        UIMMI_FilterResetForTest();
        UIMMI_SetSystemType(k);
        // Outside the settling phase a new record is not shown by itself.
        UIMMI_SetPhase(0);
        Screened().clear();
        UIMMI_SetScreensSinkForTest(RecordScreens);
        b();
        UIMMI_SetScreensSinkForTest(nullptr);
        UIMMI_RecordsResetForTest();
    });
}

// A record for the slot's unit, made the current one when asked.
inline void AddRecord(uint8_t slot, bool show) {
    const uint8_t index = UIMMI_GetRadioRecordCount();
    UIMMI_AddRadioRecord(slot, 0, 1);
    if (show) UIMMI_SelectRecord(index);
}

inline UIMMI_RadioData* DataOf(uint8_t index) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    return r == nullptr ? nullptr : r->data;
}

// A group-0x1C message about the node's radio, length bytes long.
inline Bytes Msg(uint16_t number, uint16_t length, uint8_t node) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = 8;
    m[9] = 0;
    m[10] = node;
    m[11] = 0;
    return m;
}
inline OS_Message* AsMsg(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }
inline void Put32(Bytes& m, uint32_t at, uint32_t v) { be::Put32(&m[at], v); }
inline void Put16(Bytes& m, uint32_t at, uint16_t v) { be::Put16(&m[at], v); }

inline uint8_t Dispatch(Bytes& m) { return UIMMI_DispatchSignal(AsMsg(m)); }

inline std::vector<Bytes> SentToPers() { return perstest::Take(OS_TASK_PERS); }

}  // namespace switchtest
