// The selected status.
#include "data_services/rds_selected_status.h"

#include <cstring>

#include "maintenance/sci_link.h"
#include "mmi_screens/lists/uilist_status_lists.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Keeps one record of the chosen status and decides, when a channel is looked up, whether it still
// applies there. The lookup first refreshes the record from the configuration database: the
// selection survives while the status list id matches, and is otherwise replaced by the list's
// default or cleared. Selecting an entry updates the record, stores it as a settings item and
// tells the one registered listener. RDS_InitSelectedStatus has to run before a stored choice is
// available.
constexpr DB_ParamId kPersonalityList = 0x01154D;    // status-list entry (table 0xCF)
constexpr DB_ParamId kPersonalityListId = 0x01154C;  // status list id
constexpr DB_ParamId kListDefault = 0x01CF01;
constexpr DB_ParamId kDefaultChain = 0x014904;
constexpr DB_ParamId kStatusNumber = 0x01D000;
constexpr DB_ParamId kStatusListId = 0x01D001;
constexpr DB_ParamId kNotSelectable = 0x01D003;
constexpr uint32_t kStatusCount = 3;

struct Record {
    uint16_t list = 0;
    uint16_t number = 0;
    uint16_t entry = RDS_NO_STATUS_ENTRY;
    uint16_t list_id = 0;
    uint8_t initialised = 0;
    RDS_StatusListener* listener = nullptr;
};
Record g;

void NeedDatabase() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 1, SYSERR_CALLER());
}

uint16_t Read(DB_ParamId id, uint32_t entry) {
    return static_cast<uint16_t>(DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0));
}

// Leaves g.list and the listener alone. List id 0 makes the next refresh skip the match test and
// look the channel up afresh.
void ClearSelection() {
    g.list_id = 0;
    g.entry = RDS_NO_STATUS_ENTRY;
    g.number = 0;
}

struct WatchPayload {
    uint16_t channel;
    uint16_t pad;
    OS_Fn32<RDS_StatusListener> listener;
};

}  // namespace

extern "C" {

void RDS_InitSelectedStatus(void) {
    if (g.initialised != 0) return;
    uint8_t item[RDS_SELECTED_STATUS_BYTES] = {};
    if (NV_ReadItem(RDS_SELECTED_STATUS_ITEM, item, sizeof item)) {
        g.number = be::Get16(item);
        g.entry = be::Get16(item + 2);
        g.list_id = be::Get16(item + 4);
    }
    UILIST_SetStatusLookups(RDS_GetStatusEntryForChannel, RDS_GetStatusListForChannel);
    g.initialised = 1;
}

void RDS_RefreshSelectedStatus(uint16_t channel) {
    NeedDatabase();
    uint16_t personality = 0;
    const bool has_personality = DB_LookupEntry0105(channel, &personality);
    // Zero stands for no list and must not match. The number and entry kept here may be a default
    // taken by an earlier refresh, not only a user's choice.
    if (g.list_id != 0 && has_personality && g.list_id == DB_GetLinkedParam01154C(channel)) {
        g.list = Read(kPersonalityList, personality);  // the selection stays
        return;
    }
    if (!has_personality) {
        ClearSelection();
        return;
    }
    g.list = Read(kPersonalityList, personality);
    g.list_id = Read(kPersonalityListId, personality);
    if (g.list_id == 0) {
        ClearSelection();
        return;
    }
    // The default takes three reads: the list gives a first entry, and the chain parameter is
    // followed twice from there to reach the status entry. Only the record in memory changes.
    uint16_t entry = Read(kListDefault, g.list);
    entry = Read(kDefaultChain, entry);
    entry = Read(kDefaultChain, entry);
    g.entry = entry;
    g.number = Read(kStatusNumber, entry);
}

uint16_t RDS_GetStatusListForChannel(uint16_t channel) {
    RDS_RefreshSelectedStatus(channel);
    return g.list;
}

uint16_t RDS_GetStatusEntryForChannel(uint16_t channel) {
    RDS_RefreshSelectedStatus(channel);
    return g.entry;
}

uint16_t RDS_LookupStatusNumber(uint16_t entry) {
    NeedDatabase();
    const uint16_t number = Read(kStatusNumber, entry);
    if (Read(kNotSelectable, entry) != 0) return number;  // never selected
    g.number = number;
    g.list_id = Read(kStatusListId, entry);
    g.entry = entry;
    // If this fails, the selection still holds in memory and the listener is still told, but
    // neither the settings item nor the event frame is written.
    if (NV_Begin()) {
        uint8_t item[RDS_SELECTED_STATUS_BYTES];
        be::Put16(item, g.number);
        be::Put16(item + 2, g.entry);
        be::Put16(item + 4, g.list_id);
        NV_WriteItem(RDS_SELECTED_STATUS_ITEM, item, sizeof item);
        NV_Commit(nullptr);
        SCI_SendEventFrame(RDS_STATUS_EVENT_LETTER, kStatusCount, number);
    }
    if (g.listener != nullptr) g.listener(number);
    return number;
}

void RDS_WatchSelectedStatus(uint16_t channel, RDS_StatusListener* listener) {
    WatchPayload w{};
    w.channel = channel;
    w.listener = listener;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RDS_OnStatusWatch, sizeof w);
    std::memcpy(p, &w, sizeof w);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_OnStatusWatch(void* payload) {
    WatchPayload w;
    std::memcpy(&w, payload, sizeof w);
    RDS_StatusListener* listener = w.listener.get();
    // A new listener hears the current number at once. A null one skips the refresh, so stopping a
    // watch needs no database.
    if (listener != nullptr) {
        RDS_RefreshSelectedStatus(w.channel);
        listener(g.number);
    }
    // Replaces the earlier listener, as there is room for one.
    g.listener = listener;
}

void RDS_SelectedStatusForTest(RDS_SelectedStatusView* out) {
    *out = RDS_SelectedStatusView{g.list, g.number, g.entry, g.list_id, g.initialised};
}

void RDS_SelectedStatusResetForTest(void) { g = Record{}; }
}
