#pragma once
// The netplay wire format: every message is a 4-byte header {magic 108, type, u16 payload length} followed
// by its payload (the bulk state uses an 8-byte header whose u32 length follows a zero u16). All fields are
// little-endian. This header holds the types, the limits, the payload layouts the session sends and the
// per-type checks a received payload passes before any field of it is read.
#include <string>
#include <vector>

#include "core/types.h"
#include "machine/pads.h"

enum ENetMsg : u8 {
    kNetMsg_LinkData = 0,
    kNetMsg_Welcome = 1,
    kNetMsg_HostInfo = 2,
    kNetMsg_Nop = 3,
    kNetMsg_PlayerInfo = 4,
    kNetMsg_ActiveMask = 5,
    kNetMsg_ClientTable = 6,
    kNetMsg_Input = 7,
    kNetMsg_Notice = 8,
    kNetMsg_Chat = 9,
    kNetMsg_StateSyncBegin = 10,
    kNetMsg_StateAck = 11,
    kNetMsg_Resume = 12,
    kNetMsg_Hold = 13,
    kNetMsg_Release = 14,
    kNetMsg_Epoch = 15,
    kNetMsg_ScriptData = 16,
    kNetMsg_Reserved = 17,
    kNetMsg_StateBulk = 18,
};

constexpr u8 kNetMagic = 108;
constexpr u32 kNetHeaderBytes = 4;
constexpr u32 kNetLongHeaderBytes = 8;
// A whole ordinary message (header and payload) is at most this long.
constexpr u32 kNetMaxMessageBytes = 65539;
// The session's packet buffer: a header and this many payload bytes.
constexpr u32 kNetPacketPayloadBytes = 65540;
constexpr u32 kNetMaxBulkBytes = 0x300000;
// Bulk data moves in pieces of at most this many bytes, both ways.
constexpr u32 kNetBulkPieceBytes = 0x4000;
// A message must arrive whole within this long of its first byte, however slowly its bytes trickle in; the
// bulk state within the second bound.
constexpr f64 kNetReadTimeoutMs = 20000.0;
constexpr f64 kNetBulkTimeoutMs = 60000.0;
// A peer from which nothing at all arrives for this long is dropped; every session sends a Nop to each of its
// peers at the shorter interval, so an idle but working peer is never silent.
constexpr f64 kNetSilenceMs = 30000.0;
constexpr f64 kNetKeepAliveMs = 1000.0;
// A connection that has not joined (a player info with the right password) this long after it was accepted is
// dropped.
constexpr f64 kNetJoinTimeoutMs = 10000.0;

constexpr u32 kNetWelcomeBytes = 32;
constexpr u32 kNetPlayerInfoBytes = 96;
constexpr u32 kNetHostInfoHeadBytes = 32;
constexpr u32 kNetClientTableHeadBytes = 16;
constexpr u32 kNetClientSlotBytes = 24;
constexpr u32 kNetMaxLinkBytes = 2048;
// A host file name or the script names together stay below this many bytes.
constexpr u32 kNetMaxHostInfoPathBytes = 2048;
constexpr u32 kNetNameUnits = 32;

inline void Net_PutLe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void Net_PutLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline void Net_PutLe64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline u32 Net_GetLe16(const u8* p) { return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8; }
inline u32 Net_GetLe32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
inline u64 Net_GetLe64(const u8* p) { return Net_GetLe32(p) | static_cast<u64>(Net_GetLe32(p + 4)) << 32; }

// A message being built: header first, the payload length filled in by Finish. Ordinary messages only.
struct SNetMessage {
    std::vector<u8> bytes;
    explicit SNetMessage(u8 type) : bytes{kNetMagic, type, 0, 0} {}
    void U32(u32 v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        Net_PutLe32(&bytes[at], v);
    }
    void U64(u64 v) {
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        Net_PutLe64(&bytes[at], v);
    }
    void Bytes(const void* data, size_t n) {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    // False when the payload does not fit the 16-bit length.
    bool Finish() {
        const size_t payload = bytes.size() - kNetHeaderBytes;
        if (payload > 0xFFFF) return false;
        Net_PutLe16(&bytes[2], static_cast<u32>(payload));
        return true;
    }
};

// One client slot, also its wire form in message 6.
struct SNetClientSlot {
    s32 remap = 0;
    u32 flags = 0;  // bit 0: valid
    u64 softwareHash = 0;
};

struct SNetWelcome {
    u64 softwareHash = 0;
    s32 clientIndex = -1;
    s32 netDevice = 0;
    u64 inputEpoch = 0;
    s32 inputDelay = 0;
    u32 flags = 0;  // bit 0: the host rewinds (rollback allowed)
};

// The 96 bytes of a player's info (message 4).
struct SNetPlayerInfo {
    std::wstring name;  // at most 31 units
    u8 red = 0, green = 0, blue = 0;
    u64 softwareHash = 0;
    u64 passwordHash = 0;
    s32 remap = 0;
};

struct SNetHostInfo {
    std::string cartName, discName;     // UTF-8, file-name part only
    std::vector<std::string> scripts;   // UTF-8
    u32 scriptCount = 0;
    u64 scriptsHash = 0;
};

SNetMessage Net_BuildWelcome(const SNetWelcome& w);
SNetMessage Net_BuildPlayerInfo(const SNetPlayerInfo& p);
// Empty message (no bytes) when a name is too long; 'why' then names which.
std::vector<u8> Net_BuildHostInfo(const SNetHostInfo& h, const char** why);
SNetMessage Net_BuildEmpty(u8 type);
SNetMessage Net_BuildU32(u8 type, u32 value);
SNetMessage Net_BuildU64(u8 type, u64 value);
SNetMessage Net_BuildStateSyncBegin(u32 delayMs);
SNetMessage Net_BuildText(u8 type, const std::wstring& text);
// The client table: count entries of {s32 remap, u32 flags, u64 software hash, u64 0} after the count.
SNetMessage Net_BuildClientTable(const SNetClientSlot* slots, u32 count);
// The long header of the bulk state.
void Net_BuildBulkHeader(u8 out[kNetLongHeaderBytes], u32 bytes);

void Net_ParseWelcome(const u8* payload, SNetWelcome* out);
void Net_ParsePlayerInfo(const u8* payload, SNetPlayerInfo* out);
// False when the three sizes are 2048 or more, or the names reach past the payload.
bool Net_ParseHostInfo(const u8* payload, u32 bytes, SNetHostInfo* out);

// The input message: frame, the sender's client index and the pad; the short form (buttons only) when the
// device type and the extra word are 0.
constexpr u32 kNetInputShortBytes = 16;
constexpr u32 kNetInputLongBytes = 48;
SNetMessage Net_BuildInput(u32 player, u64 frame, const SJaguarPadInput& pad);
// A 16- or 48-byte input payload; the short form gives a neutral pad with its buttons.
void Net_ParseInput(const u8* payload, u32 bytes, u32* player, u64* frame, SJaguarPadInput* pad);
// A pad that presses nothing: every word 0, speed 1.0.
SJaguarPadInput Net_NeutralPad();

// The script data message's header: key, byte length, then ceil(bytes / 256) mask words.
constexpr u32 kNetScriptHeadBytes = 4;
inline u32 Net_ScriptMaskWords(u32 bytes) { return (bytes + 255) / 256; }

// What the first 'have' bytes of a message (have >= 1) tell about its framing, whatever the receives that
// delivered them: more bytes are needed (*need, the whole header first, then the whole message), an ordinary
// message is complete in its first *header + *payload bytes, the long header of a bulk state is complete
// (*payload: the state's length), or the bytes cannot start a message (*why). An empty message (length 0, type
// below 18) is complete after its 4 bytes; a length of 0 with a type of 18 or more is the long form.
enum ENetFrame : s32 { kNetFrame_More, kNetFrame_Message, kNetFrame_Bulk, kNetFrame_Bad };
struct SNetFrame {
    ENetFrame kind = kNetFrame_More;
    u32 need = 0, header = 0, payload = 0;
    const char* why = nullptr;
};
SNetFrame Net_Frame(const u8* bytes, u32 have);

// Whether a payload of this many bytes is well formed for its type; a peer sending anything else is lost.
bool Net_PayloadLengthOk(u8 type, const u8* payload, u32 bytes);

// The wire form of a password: 64-bit FNV-1a over its UTF-16 bytes (0 when empty). It identifies the
// password between peers and is no secret (anyone who sees the traffic can replay it).
u64 Net_PasswordHash(const std::wstring& password);

// UTF-8 from the wire to UTF-16 (a pair of units above U+FFFF); stops at the first bad sequence.
std::wstring Net_DecodeText(const u8* bytes, u32 n);
std::string Net_EncodeText(const std::wstring& text);

// A name a host offers (a software file or a script module) is used only when it is a plain name: not empty,
// no separator, no drive or stream mark (':'), no control character, not "." or "..".
bool Net_IsPlainFileName(const std::wstring& name);
