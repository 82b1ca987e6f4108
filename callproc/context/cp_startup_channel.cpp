// The start-up channel choice (see the header).
#include "callproc/context/cp_startup_channel.h"

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_channel_ops.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// Picks the channel or list the radio starts on. The message handler takes the restore word from
// the message and passes it to CP_ChooseStartChannel, which first tries to restore a pending list
// change. Otherwise the start mode, the remembered selection and the configured policy fill a
// Choice. An empty Choice leads to the configured default list. A filled one has its channel
// checked, stored and selected, and then either its list operation is started or the pending list
// change is rewritten with zeros.
constexpr uint32_t kPolicyFixedChannel = 1;
constexpr uint32_t kPolicyFixedList = 2;
constexpr uint32_t kPolicyLastUsed = 3;

// 0xFFFF in channel or list means none. The chosen mark is separate because a chosen list may have
// no readable channel and must still keep the default list from starting.
struct Choice {
    uint16_t channel = 0xFFFF;
    uint16_t list = 0xFFFF;
    bool chosen = false;  // a channel or list came from the settings or the policy
};

uint32_t Read(uint32_t id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// The configured start policy (a one-element array); false when absent.
bool ReadPolicy(uint32_t* policy) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, 0x019100, 0)) return false;
    uint32_t value = 0;
    if (DB_ReadArray(nullptr, 0x019100, 0, 1, 3, &value, 0) != 1) return false;
    *policy = value;
    return true;
}

// The selected channel from item 42, else the pending list's first channel.
void RememberedChannel(Choice* c, bool pending, uint16_t pending_list) {
    uint16_t selected = 0xFFFF;
    if (CP_ReadSelectedChannel(&selected)) {
        c->channel = selected;
        c->chosen = true;
    } else if (pending) {
        uint16_t first = 0xFFFF;
        if (DB_IsLoaded(1) && CP_FirstListChannel(pending_list, &first)) {
            c->channel = first;
            c->chosen = true;
        }
    }
}

// Item 42 when it reads, else the list's first channel.
void ChannelOfList(Choice* c) {
    uint16_t selected = 0xFFFF;
    uint16_t first = 0xFFFF;
    // The list in the Choice stays set whichever way the channel is found. When neither source
    // reads, channel stays 0xFFFF, so Usable rejects it and only the list operation starts.
    if (CP_ReadSelectedChannel(&selected)) {
        c->channel = selected;
    } else if (DB_IsLoaded(1) && CP_FirstListChannel(c->list, &first)) {
        c->channel = first;
    }
}

bool Usable(uint16_t channel) {
    // The index check comes before the flag read, so the flag is read only for an entry inside the
    // channel table.
    return channel != 0xFFFF && CP_IsChannelIndexValid(channel) && DB_GetFlag010503(channel) == 0;
}

// The default list of the configuration (nothing was chosen).
void StartDefaultList(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x014F00, SYSERR_HERE());
    const uint16_t root = static_cast<uint16_t>(Read(0x014F00, 1));
    const uint16_t list = static_cast<uint16_t>(Read(0x014904, root));
    // With 2 here the value from 0x014904 is used as a channel number and no list operation
    // starts. Otherwise it is a list, whose operation starts even when it yields no first channel.
    if (Read(0x014901, root) == 2) {
        CP_SelectChannelNow(list);
        return;
    }
    uint16_t first = 0xFFFF;
    if (CP_FirstListChannel(list, &first)) CP_SelectChannelNow(first);
    CP_StartChannelOperation44(4, 2, list, nullptr, 0);
}

}  // namespace

extern "C" {

bool CP_IsChannelIndexValid(uint16_t channel) {
    return DB_IsLoaded(1) && channel < DB_GetEntryCount(nullptr, 0x0105FF);
}

void CP_HandleStartChannelMessage(const OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    // A message too short to carry the word counts as 0, which skips the restore.
    CP_ChooseStartChannel(msg->length >= sizeof(OS_Message) + 4 ? be::Get32(b + 8) : 0);
}

void CP_ChooseStartChannel(uint32_t restore_allowed) {
    uint32_t policy = 0;
    const bool have_policy = ReadPolicy(&policy);
    uint16_t pending_list = 0xFFFF;
    const bool pending = CP_ReadPendingListChange(&pending_list);
    // When the restore is not allowed, has no pending list or fails, the normal choice below still
    // runs.
    if (restore_allowed != 0 && pending && CP_RestoreChannelAtStart()) return;

    Choice c;
    const bool remember = PERS_GetRememberChannel();
    switch (PERS_GetStartMode()) {
        case 0:
        case 5:
            // The remembered selection wins. The policy is consulted only when this left nothing
            // chosen.
            if (remember) RememberedChannel(&c, pending, pending_list);
            if (c.chosen || !have_policy) break;
            if (policy == kPolicyLastUsed) {
                RememberedChannel(&c, pending, pending_list);
            } else if (policy == kPolicyFixedChannel) {
                const uint16_t fixed = static_cast<uint16_t>(Read(0x019101, 0));
                if (CP_IsChannelIndexValid(fixed)) {
                    c.channel = fixed;
                    c.chosen = true;
                }
            } else if (policy == kPolicyFixedList) {
                const uint16_t list = static_cast<uint16_t>(Read(0x019102, 0));
                // An out-of-range list leaves the Choice empty, so the default list starts
                // instead.
                if (list < DB_GetEntryCount(nullptr, 0x0110FF)) {
                    c.list = list;
                    c.chosen = true;
                    ChannelOfList(&c);
                }
            }
            break;
        case 1: {
            uint16_t value = 0xFFFF;
            if (CP_ReadChannelMode44(&value)) {
                c.channel = value;
                c.chosen = true;
            }
            break;
        }
        case 2: {
            uint16_t value = 0xFFFF;
            // Modes 1 and 2 read the same stored value; mode 1 takes it as a channel, mode 2 as a
            // list.
            if (CP_ReadChannelMode44(&value)) {
                c.list = value;
                c.chosen = true;
                ChannelOfList(&c);
            }
            break;
        }
        // Other modes leave without selecting a channel or starting the default list.
        default: return;
    }

    if (!c.chosen) {
        StartDefaultList();
        return;
    }
    // An unusable channel is skipped without falling back to the default list, because the choice
    // itself still stands.
    if (Usable(c.channel)) {
        CP_StoreSelectedChannel(c.channel);
        CP_SelectChannelNow(c.channel);
    }
    if (c.list == 0xFFFF) {
        CP_WritePendingListChange(0, 0);
        return;
    }
    CP_StartChannelOperation44(4, 2, c.list, nullptr, 0);
}

}  // extern "C"
