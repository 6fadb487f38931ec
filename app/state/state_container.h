#pragma once
// The save-state container: an 80-byte header naming the software and the build, the machine's state
// stream (deflated at level 1 when that is smaller), and for movies an extra block of input records.
// The same bytes are written to slot files, movie files, the auto-state file and to netplay peers, so
// every size and offset read from a header is checked against the bytes actually held.
#include <memory>
#include <vector>

#include "core/types.h"

constexpr u64 kKorvStateMagic = 0x6F31C2A84D0E97B3ull;
constexpr u32 kKorvStateVersion = 2;
constexpr u32 kKorvStateHeaderBytes = 80;
// Room for the machine's raw state stream; a machine state never exceeds it.
constexpr u32 kKorvStateRawCapacity = 0x500100;
// Room for the deflated state.
constexpr u32 kKorvStateDeflateCapacity = 0x500200;
// The build version text this build writes.
constexpr const char* kKorvBuildVersion = "1.19-DEV";

struct SKorvStateHeader {
    u64 magic;
    u32 version;
    u32 zero;
    u64 gameId;
    u32 stateStoredSize;
    u32 stateRawSize;
    u32 extraStoredSize;  // 0: none, or an unfinished movie (the extra block is then the rest, raw)
    u32 extraRawSize;
    char buildVersion[16];
    u8 reserved[24];
};
static_assert(sizeof(SKorvStateHeader) == kKorvStateHeaderBytes, "state header is 80 bytes");

// Fills a header for this build: magic, version, game id and build text; sizes and the reserve zero.
void State_InitHeader(SKorvStateHeader* h, u64 gameId);
// Reads the first 80 bytes as a header; false when fewer bytes are given or magic/version differ.
bool State_ReadHeader(const u8* bytes, u64 size, SKorvStateHeader* out);

// Builds a whole container (header and state) around a raw machine state. The state is stored deflated
// (level 1, zlib stream) only when that is smaller than the raw bytes. An empty vector when rawSize is 0
// or above the raw capacity.
std::vector<u8> State_BuildContainer(const u8* raw, u32 rawSize, u64 gameId);

// Why a container was refused.
enum EKorvStateError : s32 {
    kStateErr_None = 0,
    kStateErr_Short,         // under 80 bytes, or the stored state reaches past the bytes given
    kStateErr_Magic,         // another magic or version
    kStateErr_OtherGame,     // saved for other software
    kStateErr_Sizes,         // raw size above the stream's capacity, or stored size above raw size
    kStateErr_Inflate,       // the stored state does not inflate to its raw size
};

// A checked container: its header, the raw machine state (a view into the caller's bytes when stored
// raw, else the inflated copy) and where the extra block lies.
struct SKorvStateView {
    SKorvStateHeader header{};
    std::unique_ptr<u8[]> inflated;  // the inflated state when it was stored deflated (never cleared first)
    const u8* raw = nullptr;      // raw state bytes (into the caller's buffer or 'inflated')
    u32 rawSize = 0;
    u64 extraOffset = 0;          // 80 + stored state size
    u64 extraBytes = 0;           // bytes behind the state (0 when none)
    char version[16] = {};        // build version text, always terminated
};

// Checks a container of 'size' bytes: magic, version, the game id (when expectGameId is not null), that
// the sizes fit the stream capacity and the bytes given, and that a deflated state inflates to exactly
// its raw size. The caller's bytes are never written.
EKorvStateError State_OpenContainer(const u8* bytes, u64 size, const u64* expectGameId, SKorvStateView* out);

// The extra block (movie records) of an opened container: inflated when both extra sizes are set and
// differ, raw when they are equal, the rest of the bytes raw when the stored size is 0. False on an
// inflate error, a size mismatch or a stored size reaching past the bytes; 'out' is then empty.
bool State_ReadExtraBlock(const u8* bytes, u64 size, const SKorvStateView& view, std::vector<u8>* out);
