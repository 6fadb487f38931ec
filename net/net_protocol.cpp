// The netplay wire format: building the messages the session sends and checking the ones it receives.
#include "net/net_protocol.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "core/util.h"

// Builds outgoing netplay messages, splits received bytes into messages and checks and reads their
// payloads. A builder appends its fields in wire order to an SNetMessage and ends with Finish,
// which fills in the length; an empty message needs no Finish because its length is already 0. On
// the receiving side Net_Frame finds where a message ends, Net_PayloadLengthOk checks its size,
// and only then may a parser run, since most parsers read fixed offsets without checking. Text
// conversion, the password hash and the file name test complete the set.
SNetMessage Net_BuildEmpty(u8 type) { return SNetMessage(type); }

SNetMessage Net_BuildU32(u8 type, u32 value) {
    SNetMessage m(type);
    m.U32(value);
    m.Finish();
    return m;
}

SNetMessage Net_BuildU64(u8 type, u64 value) {
    SNetMessage m(type);
    m.U64(value);
    m.Finish();
    return m;
}

SNetMessage Net_BuildStateSyncBegin(u32 delayMs) {
    SNetMessage m(kNetMsg_StateSyncBegin);
    m.U32(delayMs);
    // The second word only says whether there is a delay: 500 gives 500 and 1, while 0 gives 0 and
    // 0.
    m.U32(delayMs != 0 ? 1 : 0);
    m.Finish();
    return m;
}

// The order here fixes the offsets Net_ParseWelcome reads: 0, 8, 12, 16, 24 and 28, for 32 bytes
// in total. Change both together, with kNetWelcomeBytes.
SNetMessage Net_BuildWelcome(const SNetWelcome& w) {
    SNetMessage m(kNetMsg_Welcome);
    m.U64(w.softwareHash);
    m.U32(static_cast<u32>(w.clientIndex));
    m.U32(static_cast<u32>(w.netDevice));
    m.U64(w.inputEpoch);
    m.U32(static_cast<u32>(w.inputDelay));
    m.U32(w.flags);
    m.Finish();
    return m;
}

void Net_ParseWelcome(const u8* p, SNetWelcome* out) {
    out->softwareHash = Net_GetLe64(p);
    out->clientIndex = static_cast<s32>(Net_GetLe32(p + 8));
    out->netDevice = static_cast<s32>(Net_GetLe32(p + 12));
    out->inputEpoch = Net_GetLe64(p + 16);
    out->inputDelay = static_cast<s32>(Net_GetLe32(p + 24));
    out->flags = Net_GetLe32(p + 28);
}

// Lays out 64 bytes of name, 8 of colour, two 8-byte hashes, the remap and a zero word: 96 bytes,
// matching the offsets in Net_ParsePlayerInfo.
SNetMessage Net_BuildPlayerInfo(const SNetPlayerInfo& p) {
    SNetMessage m(kNetMsg_PlayerInfo);
    u8 name[kNetNameUnits * 2] = {};
    // At most 31 units are copied into the zeroed field, so a terminator always remains.
    const size_t units = std::min<size_t>(p.name.size(), kNetNameUnits - 1);
    for (size_t i = 0; i < units; ++i) Net_PutLe16(name + 2 * i, static_cast<u32>(p.name[i]) & 0xFFFF);
    m.Bytes(name, sizeof(name));
    const u8 colour[8] = {p.red, p.green, p.blue, 255, 0, 0, 0, 0};
    m.Bytes(colour, sizeof(colour));
    m.U64(p.softwareHash);
    m.U64(p.passwordHash);
    m.U32(static_cast<u32>(p.remap));
    m.U32(0);
    m.Finish();
    return m;
}

// Reads a fixed 96 bytes without a length check, so the payload must have passed
// Net_PayloadLengthOk.
void Net_ParsePlayerInfo(const u8* p, SNetPlayerInfo* out) {
    out->name.clear();
    // The last unit is always taken as the terminator.
    for (u32 i = 0; i + 1 < kNetNameUnits; ++i) {
        const u32 unit = Net_GetLe16(p + 2 * i);
        if (unit == 0) break;
        out->name.push_back(static_cast<wchar_t>(unit));
    }
    out->red = p[64];
    out->green = p[65];
    out->blue = p[66];
    out->softwareHash = Net_GetLe64(p + 72);
    out->passwordHash = Net_GetLe64(p + 80);
    out->remap = static_cast<s32>(Net_GetLe32(p + 88));
}

// The limits keep the payload at 32 + 3 * 2047 = 6173 bytes or less, well within the 16-bit
// length. On failure the result is empty and why is set; on success why is left alone.
std::vector<u8> Net_BuildHostInfo(const SNetHostInfo& h, const char** why) {
    size_t scriptBytes = 0;
    // Each name counts its terminating 0, which is also sent and is how the receiver separates
    // them: "a" and "bc" take 5 bytes.
    for (const std::string& s : h.scripts) scriptBytes += s.size() + 1;
    if (scriptBytes >= kNetMaxHostInfoPathBytes) {
        *why = "Host script names exceeded skMaxHostInfoPathSize.\n";
        return {};
    }
    if (h.cartName.size() >= kNetMaxHostInfoPathBytes || h.discName.size() >= kNetMaxHostInfoPathBytes) {
        *why = "Host image name exceeded skMaxHostInfoPathSize.\n";
        return {};
    }
    SNetMessage m(kNetMsg_HostInfo);
    m.U32(static_cast<u32>(h.cartName.size()));
    m.U32(static_cast<u32>(h.discName.size()));
    m.U32(static_cast<u32>(scriptBytes));
    m.U32(static_cast<u32>(h.scripts.size()));
    m.U64(h.scriptsHash);
    m.U64(0);
    m.Bytes(h.cartName.data(), h.cartName.size());
    m.Bytes(h.discName.data(), h.discName.size());
    for (const std::string& s : h.scripts) m.Bytes(s.c_str(), s.size() + 1);
    m.Finish();
    return std::move(m.bytes);
}

// The output is untouched when this returns false. scriptCount is the number the host announced
// and is not compared with the names found.
bool Net_ParseHostInfo(const u8* p, u32 bytes, SNetHostInfo* out) {
    if (bytes < kNetHostInfoHeadBytes) return false;
    const u32 cart = Net_GetLe32(p), disc = Net_GetLe32(p + 4), scripts = Net_GetLe32(p + 8);
    if (cart >= kNetMaxHostInfoPathBytes || disc >= kNetMaxHostInfoPathBytes || scripts >= kNetMaxHostInfoPathBytes)
        return false;
    // Added in 64 bits and checked before any text is read, so the three names lie inside the
    // payload.
    if (static_cast<u64>(kNetHostInfoHeadBytes) + cart + disc + scripts > bytes) return false;
    out->scriptCount = Net_GetLe32(p + 12);
    out->scriptsHash = Net_GetLe64(p + 16);
    const char* text = reinterpret_cast<const char*>(p + kNetHostInfoHeadBytes);
    out->cartName.assign(text, cart);
    out->discName.assign(text + cart, disc);
    out->scripts.clear();
    const char* s = text + cart + disc;
    u32 start = 0;
    // Each 0 byte closes a name. For "a", 0, "bc", 0 the zeros at 1 and 4 give "a" from 0 and "bc"
    // from 2. Text after the last 0 is dropped.
    for (u32 i = 0; i < scripts; ++i) {
        if (s[i] != 0) continue;
        out->scripts.emplace_back(s + start, i - start);
        start = i + 1;
    }
    return true;
}

SNetMessage Net_BuildText(u8 type, const std::wstring& text) {
    SNetMessage m(type);
    std::string utf8 = Net_EncodeText(text);
    // Cutting here keeps Finish from refusing the length. A character split by the cut ends the
    // text as a bad sequence on the receiving side.
    if (utf8.size() > 0xFFFF) utf8.resize(0xFFFF);
    m.Bytes(utf8.data(), utf8.size());
    m.Finish();
    return m;
}

// Writes a 16-byte head and 24 bytes per slot. The count must not exceed 2729 (16 + 2729 * 24 =
// 65512 bytes), as one more slot would pass the 16-bit length.
SNetMessage Net_BuildClientTable(const SNetClientSlot* slots, u32 count) {
    SNetMessage m(kNetMsg_ClientTable);
    m.U32(count);
    m.U32(0);
    m.U64(0);
    for (u32 i = 0; i < count; ++i) {
        m.U32(static_cast<u32>(slots[i].remap));
        m.U32(slots[i].flags);
        m.U64(slots[i].softwareHash);
        m.U64(0);
    }
    m.Finish();
    return m;
}

void Net_BuildBulkHeader(u8 out[kNetLongHeaderBytes], u32 bytes) {
    out[0] = kNetMagic;
    out[1] = kNetMsg_StateBulk;
    // The zero short length is what tells Net_Frame to read the 32-bit length that follows.
    Net_PutLe16(out + 2, 0);
    Net_PutLe32(out + 4, bytes);
}

SJaguarPadInput Net_NeutralPad() {
    SJaguarPadInput p;
    std::memset(&p, 0, sizeof(p));
    // All-zero bytes would mean a speed of 0, so the neutral value is set separately.
    p.speed = 1.0f;
    return p;
}

// The short form is 8 + 4 + 4 = 16 bytes and the long one 12 + 9 * 4 = 48. The short form drops
// position, flags and speed, and the receiver gets neutral values for them.
SNetMessage Net_BuildInput(u32 player, u64 frame, const SJaguarPadInput& pad) {
    SNetMessage m(kNetMsg_Input);
    m.U64(frame);
    m.U32(player);
    if (pad.type == 0 && pad.extraButtons == 0) {
        m.U32(pad.buttons);
    } else {
        u32 speed;
        // The float travels as its bit pattern, so both sides hold exactly the same value.
        std::memcpy(&speed, &pad.speed, 4);
        const u32 words[9] = {pad.buttons, pad.type, static_cast<u32>(pad.x), static_cast<u32>(pad.y), pad.unused0,
                              pad.unused1, pad.extraButtons, pad.flags, speed};
        for (u32 w : words) m.U32(w);
    }
    m.Finish();
    return m;
}

// Both forms have the buttons at offset 12. Starting from the neutral pad gives the fields a short
// message lacks a defined value.
void Net_ParseInput(const u8* p, u32 bytes, u32* player, u64* frame, SJaguarPadInput* pad) {
    *frame = Net_GetLe64(p);
    *player = Net_GetLe32(p + 8);
    *pad = Net_NeutralPad();
    pad->buttons = Net_GetLe32(p + 12);
    if (bytes < kNetInputLongBytes) return;
    pad->type = Net_GetLe32(p + 16);
    pad->x = static_cast<s32>(Net_GetLe32(p + 20));
    pad->y = static_cast<s32>(Net_GetLe32(p + 24));
    pad->unused0 = Net_GetLe32(p + 28);
    pad->unused1 = Net_GetLe32(p + 32);
    pad->extraButtons = Net_GetLe32(p + 36);
    pad->flags = Net_GetLe32(p + 40);
    const u32 speed = Net_GetLe32(p + 44);
    std::memcpy(&pad->speed, &speed, 4);
}

// Can be called again as bytes arrive: while kind stays kNetFrame_More, need is the total to have
// before the next call. An input message of length 16 asks for 4 bytes, then for 20.
SNetFrame Net_Frame(const u8* b, u32 have) {
    SNetFrame f;
    const auto bad = [&f](const char* why) {
        f.kind = kNetFrame_Bad;
        f.why = why;
        return f;
    };
    // A wrong magic is known from the first byte: the rest of such a message is never waited for.
    if (have >= 1 && b[0] != kNetMagic) return bad("magic");
    if (have < kNetHeaderBytes) {
        f.need = kNetHeaderBytes;
        return f;
    }
    const u8 type = b[1];
    const u32 shortLength = Net_GetLe16(b + 2);
    if (type == kNetMsg_StateBulk && shortLength != 0) return bad("short bulk");
    // A nonzero length, or a type below 18, means the 4-byte header; type 3 with length 0 is thus
    // complete at once.
    if (shortLength != 0 || type < kNetMsg_StateBulk) {
        f.header = kNetHeaderBytes;
        f.payload = shortLength;
    } else {
        if (have < kNetLongHeaderBytes) {
            f.need = kNetLongHeaderBytes;
            return f;
        }
        f.header = kNetLongHeaderBytes;
        f.payload = Net_GetLe32(b + 4);
        // A bulk state is reported as soon as its header is in, without waiting for the data. Its
        // length is passed on as announced; the ordinary message limit is not applied to it.
        if (type == kNetMsg_StateBulk) {
            f.kind = kNetFrame_Bulk;
            f.need = kNetLongHeaderBytes;
            return f;
        }
        // The sum is taken in 64 bits because a length of 0xFFFFFFFF plus 8 would wrap to 7 in 32
        // bits and pass.
        if (static_cast<u64>(f.header) + f.payload > kNetMaxMessageBytes) return bad("length");
    }
    f.need = f.header + f.payload;
    if (have >= f.need) f.kind = kNetFrame_Message;
    return f;
}

bool Net_PayloadLengthOk(u8 type, const u8* payload, u32 bytes) {
    switch (type) {
        case kNetMsg_LinkData: return bytes >= 1 && bytes <= kNetMaxLinkBytes;
        case kNetMsg_Welcome: return bytes == kNetWelcomeBytes;
        case kNetMsg_HostInfo: {
            SNetHostInfo info;
            // Names beyond the announced sizes are ignored by the receiver; a payload too short for them is not.
            if (bytes < kNetHostInfoHeadBytes) return false;
            const u64 need = static_cast<u64>(kNetHostInfoHeadBytes) + Net_GetLe32(payload) +
                             Net_GetLe32(payload + 4) + Net_GetLe32(payload + 8);
            return need <= bytes;
        }
        case kNetMsg_PlayerInfo: return bytes == kNetPlayerInfoBytes;
        case kNetMsg_ActiveMask: return bytes >= 4;
        case kNetMsg_ClientTable: {
            if (bytes < kNetClientTableHeadBytes) return false;
            // The 64-bit count keeps the product from wrapping: 178956971 slots of 24 bytes would
            // come to just 8 in 32 bits.
            const u64 count = Net_GetLe32(payload);
            return count >= 1 && kNetClientTableHeadBytes + count * kNetClientSlotBytes <= bytes;
        }
        case kNetMsg_Input: return bytes == kNetInputShortBytes || bytes == kNetInputLongBytes;
        case kNetMsg_StateSyncBegin:
        case kNetMsg_Epoch: return bytes >= 8;
        case kNetMsg_ScriptData: {
            if (bytes < 4) return false;
            const u32 n = Net_GetLe16(payload + 2);
            // The mask for the announced size must be present in full: size 260 needs two mask
            // words, so at least 4 + 16 = 20 bytes. The number of data words is left to
            // OnScriptData, which stops at the payload's end.
            return n >= 4 && n % 4 == 0 && 4 + static_cast<u64>((n + 255) / 256) * 8 <= bytes;
        }
        default: return true;  // texts, empty messages and the reserved type carry any bytes
    }
}

u64 Net_PasswordHash(const std::wstring& password) {
    if (password.empty()) return 0;
    u64 hash = kFnv1a64Offset;
    for (wchar_t c : password) {
        // Feeding the low byte first makes the hash independent of the machine's byte order, and
        // using 16 bits makes it independent of the width of wchar_t.
        const u8 unit[2] = {static_cast<u8>(c & 0xFF), static_cast<u8>((c >> 8) & 0xFF)};
        hash = Util_Fnv1a64(unit, 2, hash);
    }
    return hash;
}

std::wstring Net_DecodeText(const u8* bytes, u32 n) {
    std::string utf8(reinterpret_cast<const char*>(bytes), n);
    // A 0 byte ends the text as a bad sequence would.
    utf8.resize(std::strlen(utf8.c_str()));
    // A UTF-8 byte yields at most one UTF-16 unit, so one unit per byte plus the terminator is
    // enough.
    std::vector<wchar_t> wide(utf8.size() + 1, 0);
    Str_Utf8ToUtf16N(wide.data(), wide.size(), utf8.c_str());
    return std::wstring(wide.data());
}

std::string Net_EncodeText(const std::wstring& text) {
    // One unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units, so 3
    // per unit plus the terminator suffices.
    std::vector<char> utf8(text.size() * 3 + 1, 0);
    Str_Utf16ToUtf8N(utf8.data(), utf8.size(), text.c_str());
    return std::string(utf8.data());
}

// Compares the whole name with the dot forms, so "..a" passes while "..", "a/b" and "C:x" do not.
bool Net_IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    // A control character (a NUL above all) would cut or change the path the name is joined to.
    for (const wchar_t c : name)
        if (c < 0x20) return false;
    return name.find(L':') == std::wstring::npos && name.find(L'\\') == std::wstring::npos &&
           name.find(L'/') == std::wstring::npos;
}
