#pragma once
// Helpers of the host functions: every guest address and range a function uses is checked
// against the guest memory in 64 bits; a range outside answers the function's failure value
// with a log line.
#include <cstring>
#include <string>

#include "script/vm.h"

namespace vmhost {

inline CKorvaneVM* Vm(SX86Cpu* c) { return c->vm; }

// The machine the entries act on: the one whose step or event runs the guest, else the one
// machine that exists (null when none does).
CJaguarSystem* Machine(SX86Cpu* c);

// Logs a refused call of entry index the first time that entry refuses (printf format).
void RefuseOnce(u32 index, const char* fmt, ...);

// Guest offset of a translated pointer (0 for null).
inline u32 GuestOf(SX86Cpu* c, const void* p)
{
    return p ? u32(static_cast<const u8*>(p) - c->memBase) : 0;
}

// Bytes from a translated pointer to the end of guest memory.
inline u64 Room(SX86Cpu* c, const void* p)
{
    return p ? u64(c->memSize) - GuestOf(c, p) : 0;
}

// Logs that a host function was handed a range outside guest memory.
void LogBadRange(u32 index, u32 address, u64 bytes);

// Host address of [address, address + bytes), null (with a log line) when address is 0 or
// the range leaves guest memory.
u8* Span(SX86Cpu* c, u32 index, u32 address, u64 bytes);
// The same for a translated pointer.
u8* PtrSpan(SX86Cpu* c, u32 index, void* ptr, u64 bytes);
// A zero-terminated string at a translated pointer / guest address, or null (with a log
// line) when it does not end inside guest memory.
const char* PtrString(SX86Cpu* c, u32 index, const void* ptr);
const char* String(SX86Cpu* c, u32 index, u32 address);

template <typename T>
bool ReadPtr(SX86Cpu* c, u32 index, void* ptr, T* out)
{
    const u8* p = PtrSpan(c, index, ptr, sizeof(T));
    if (!p) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}
template <typename T>
bool WritePtr(SX86Cpu* c, u32 index, void* ptr, T value)
{
    u8* p = PtrSpan(c, index, ptr, sizeof(T));
    if (!p) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
}
template <typename T>
bool ReadGuest(SX86Cpu* c, u32 index, u32 address, T* out)
{
    const u8* p = Span(c, index, address, sizeof(T));
    if (!p) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}
template <typename T>
bool WriteGuest(SX86Cpu* c, u32 index, u32 address, T value)
{
    u8* p = Span(c, index, address, sizeof(T));
    if (!p) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
}

// Resources and the software selection are made on the main thread only: refused during the events the
// runner thread raises (1, 3, 12) and inside 68000 and RISC hooks.
inline bool OnMainThread(SX86Cpu* c)
{
    const CKorvaneVM* vm = Vm(c);
    const s32 kind = vm->currentEventKind;
    return !vm->inCallback && kind != kVmEvent_MachineReady && kind != kVmEvent_FrameStart &&
           kind != kVmEvent_InputPoll;
}

// The module whose code made the host call now running (its return address lies in the image); 0 when
// the call came from code outside every module.
u32 CallerModule(SX86Cpu* c);

// Writes text as UTF-8 at the translated pointer, terminated, cut at a whole character where guest memory
// (or limit bytes, terminator included) ends; answers the bytes written before the terminator. Nothing
// is written for a null pointer or a limit of 0.
u32 PutUtf8(SX86Cpu* c, void* p, const std::string& text, u64 limit = ~0ull);
u32 PutUtf8(SX86Cpu* c, void* p, const std::wstring& text, u64 limit = ~0ull);

}  // namespace vmhost

// The entries of each group, placed into the table by host_table.cpp.
void VmHost_FillCore(SVmHostFn* table);
void VmHost_FillModules(SVmHostFn* table);
void VmHost_FillMemory(SVmHostFn* table);
void VmHost_FillMachineState(SVmHostFn* table);
void VmHost_FillObjects(SVmHostFn* table);
void VmHost_FillMath(SVmHostFn* table);
void VmHost_FillGraphics(SVmHostFn* table);
void VmHost_FillSound(SVmHostFn* table);
void VmHost_FillFiles(SVmHostFn* table);
void VmHost_FillNet(SVmHostFn* table);
