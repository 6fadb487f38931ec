#pragma once
// The controller mapping database of the DirectInput plug-in: lines of the SDL game-controller
// mapping text ("GUID,name,element:value,..."), indexed by USB vendor and product id, each line's
// mapping parsed only when a controller with that key is first asked about.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

struct SPluginHostServices;

// Control codes of SInputBinding in this plug-in.
enum : s32 {
    kInputCode_ButtonCount = 128,
    kInputCode_AxisFirst = 128,  // X, Y, Z, Rx, Ry, Rz
    kInputCode_HatFirst = 134,   // hats 0..3
    kInputCode_MouseButtonFirst = 138,
    kInputCode_MouseMoveFirst = 146,  // left, right, up, down
    kInputCode_MouseReservedFirst = 150,
    kInputCode_PseudoLast = 153,
};

// Entries of SControllerDBData: 1..16 the button-like elements, 26..29 the four stick axes.
enum : u32 {
    kControllerDbEntries = 32,
    kControllerDbAxisEntry = 26,  // leftx, lefty, rightx, righty
};

struct SControllerDBItem {
    s32 code = -1;
    f32 value = 0.0f;
    u8 set = 0;
};

struct SControllerDBData {
    SControllerDBItem entries[kControllerDbEntries];
};

struct SControllerDBEntry {
    std::string mapping;  // everything after the name's comma, up to the end of the line
    u8 parsed = 0;
    std::shared_ptr<SControllerDBData> data;
};

struct SControllerDB {
    std::vector<SControllerDBEntry> entries;  // file order
    std::map<u32, u32> byKey;                 // product id << 16 | vendor id -> index in entries
};

// The process's one database.
SControllerDB& DInput_ControllerDb();

// Empties `db` and indexes the lines of `text` (NUL-terminated): comments, other GUID forms and
// malformed lines are skipped; the first line of a key wins.
void DInput_ScanControllerDb(SControllerDB* db, const char* text);
// (Re)loads the process's database from "gamecontrollerdb.txt" in the program directory or, when
// that is missing, empty or short, from the host's built-in compressed copy. False when neither
// serves.
bool DInput_LoadControllerDb(const SPluginHostServices* host);
// Entry of a device's lookup key (the first 32-bit word of its product GUID), null when none.
SControllerDBEntry* DInput_FindControllerDbEntry(SControllerDB* db, u32 key);

// Parses one value ("b3", "h0.4", "a2", "+a1", "-a0", ...) into `item`; false (item untouched)
// when it is rejected. With sharedTriggerAxis the unsigned a2 and a5 become the two halves of Z.
bool DInput_ParseMappingValue(SControllerDBItem* item, const char* value, bool sharedTriggerAxis);
// Parses the entry's mapping text into fresh data and marks it parsed.
bool DInput_ParseMapping(SControllerDBEntry* entry, bool sharedTriggerAxis);
// Drops the element-name maps the parser builds on first use.
void DInput_ForgetElementNames();
// The entry of SControllerDBData that a standard element name fills, -1 for other names.
s32 DInput_ElementEntryOfName(const std::string& name);
