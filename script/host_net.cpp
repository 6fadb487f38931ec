// Host functions of the netplay session's script channel: the network state, keyed buffers sent while the
// session ticks and read while it delivers, the players' identities, notices and dropping clients. The
// sends and the receive work only inside the session's own network events, and answer their failure value
// silently outside them.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "core/text.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

enum : u32 { kNone = 0xFFFFFFFFu };
// The "NetDevice" value of the scripts' data channel.
constexpr s32 kScriptSocketDevice = 3;

// The program's script channel (null without netplay), and the same only while a session exists.
IVmNetplay* Channel() { return g_vmShellHooks.netplay ? g_vmShellHooks.netplay() : nullptr; }
IVmNetplay* Net()
{
    IVmNetplay* net = Channel();
    return net && net->Exists() ? net : nullptr;
}

bool InEvent(SX86Cpu* c, s32 kind) { return Vm(c)->currentEventKind == kind; }
bool InNetEvent(SX86Cpu* c) { return InEvent(c, kVmEvent_NetTick) || InEvent(c, kVmEvent_NetData); }

// The session for an entry of the network events: null outside them or without a session.
IVmNetplay* Pumping(SX86Cpu* c, bool allowed) { return allowed ? Net() : nullptr; }

u32 Api_GetNetDevice(SX86Cpu*, void*, u32, u32) { return u32(g_settings.Network.NetDevice); }

u32 Api_GetNetMode(SX86Cpu*, void*, u32, u32)
{
    IVmNetplay* net = Channel();
    return net ? u32(net->SettledMode()) : 0;
}

u32 Api_NetGetLocalClient(SX86Cpu* c, void*, u32, u32)
{
    IVmNetplay* net = Pumping(c, InNetEvent(c));
    return net ? u32(net->OwnClientIndex()) : kNone;
}

u32 Api_NetGetClientHash(SX86Cpu* c, void* p, u32 a, u32)
{
    IVmNetplay* net = Pumping(c, InNetEvent(c));
    if (net) WritePtr<u64>(c, 192, p, net->ClientSoftwareHash(s32(a)));
    return 0;
}

// The send target record: the key in the low half of the first word, the client index in the second.
bool Target(SX86Cpu* c, u32 index, u32 at, u16* key, s32* client)
{
    u32 words[2];
    if (!ReadGuest(c, index, at, &words)) return false;
    *key = u16(words[0]);
    *client = s32(words[1]);
    return true;
}

template <u32 Index, bool SendAll>
u32 Api_NetSend(SX86Cpu* c, void* p, u32 a, u32 b)
{
    IVmNetplay* net = Pumping(c, InEvent(c, kVmEvent_NetTick));
    u16 key;
    s32 client;
    if (!net || !Target(c, Index, a, &key, &client)) return 0;
    const u8* data = b ? PtrSpan(c, Index, p, b) : static_cast<const u8*>(p);
    return data || b == 0 ? net->SendScriptData(key, client, data, b, SendAll) : 0;
}

u32 Api_NetSendBlocks(SX86Cpu* c, void* p, u32 a, u32 b)
{
    IVmNetplay* net = Pumping(c, InEvent(c, kVmEvent_NetTick));
    s32 target[2];  // first key, client index
    u32 blocks[2];  // block size, block count
    if (!net || !ReadGuest(c, 194, a, &target) || !ReadGuest(c, 194, b, &blocks)) return 0;
    const u64 total = u64(blocks[0]) * blocks[1];
    const u8* data = total ? PtrSpan(c, 194, p, total) : nullptr;
    if (!data) return 0;
    for (u32 i = 0; i < blocks[1]; ++i)
        if (!net->SendScriptData(u16(u32(target[0]) + i), target[1], data + u64(i) * blocks[0], blocks[0], false))
            return 0;
    return u32(total);
}

u32 Api_NetReceive(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (!InEvent(c, kVmEvent_NetData)) return 0;
    IVmNetplay* net = Net();
    u16 key = 0;
    std::shared_ptr<const std::vector<u8>> data;
    u32 size = 0;
    const bool usable = net && net->Device() == kScriptSocketDevice && b <= 0xFFFF && b % 4 == 0 &&
                        net->DeliveredScriptData(&key, &data, &size, nullptr) && size != 0;
    if (a) WriteGuest<u32>(c, 196, a, usable ? key : 0);
    if (!usable) return 0;
    // A capacity below the buffer's size tells the module the size without copying anything.
    if (b != 0 && b >= size && p) {
        u8* out = PtrSpan(c, 196, p, size);
        if (out) std::memcpy(out, data->data(), size);
    }
    return size;
}

u32 Api_NetIsClientBehind(SX86Cpu* c, void*, u32 a, u32)
{
    IVmNetplay* net = Pumping(c, InNetEvent(c));
    return net && net->ClientBehind(s32(a)) ? 1 : 0;
}

u32 Api_NetNotice(SX86Cpu* c, void* p, u32, u32)
{
    IVmNetplay* net = Pumping(c, InNetEvent(c));
    if (!net || net->SettledMode() != 1) return 0;
    const char* text = PtrString(c, 200, p);
    if (!text) return 0;
    std::wstring wide;
    Str_Utf8ToWString(wide, text);
    net->BroadcastNotice(wide);
    return 1;
}

u32 Api_NetDropClients(SX86Cpu* c, void*, u32 a, u32)
{
    IVmNetplay* net = Pumping(c, InNetEvent(c));
    return net ? net->RemoveClients(s32(a)) : 0;
}

u32 Api_NetGetSender(SX86Cpu* c, void*, u32, u32)
{
    IVmNetplay* net = Pumping(c, InEvent(c, kVmEvent_NetData));
    s32 sender = -1;
    return net && net->DeliveredScriptData(nullptr, nullptr, nullptr, &sender) ? u32(sender) : kNone;
}

u32 Api_NetGetPlayerLabel(SX86Cpu* c, void* p, u32 a, u32 b)
{
    IVmNetplay* net = Channel();
    if (!net || !p || a == 0) return 0;
    char* out = reinterpret_cast<char*>(PtrSpan(c, 262, p, a));
    if (!out) return 0;
    // Outside the session's own events the session may be replaced meanwhile (and this may be the runner
    // thread): its pointer is held still.
    const bool lock = !InNetEvent(c);
    if (lock) net->Lock();
    const u32 n = net->Exists() ? net->PlayerLabel(out, a, s32(b)) : 0;
    if (lock) net->Unlock();
    return n;
}

}  // namespace

void VmHost_FillNet(SVmHostFn* t)
{
    t[189] = Api_GetNetDevice;
    t[190] = Api_GetNetMode;
    t[191] = Api_NetGetLocalClient;
    t[192] = Api_NetGetClientHash;
    t[193] = Api_NetSend<193, false>;
    t[194] = Api_NetSendBlocks;
    t[195] = Api_NetSend<195, true>;
    t[196] = Api_NetReceive;
    t[197] = Api_NetIsClientBehind;
    t[200] = Api_NetNotice;
    t[201] = Api_NetDropClients;
    t[202] = Api_NetGetSender;
    t[262] = Api_NetGetPlayerLabel;
}
