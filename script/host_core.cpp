// Core host functions: text output, assert, version, clock, the guest heap, native libraries,
// the C maths, conversion, string and memory functions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Carries out the calls a guest program makes for text output, time, its heap, native libraries,
// maths, number conversion, C strings and memory. The host functions share one signature: the CPU,
// a host pointer for the first guest argument, and two raw 32-bit arguments. Raw guest addresses
// go through helpers such as String and Span before use, and 64-bit results go back through guest
// memory because the return value holds only 32 bits. VmHost_FillCore puts the functions into the
// numbered table. Api_SandboxScriptPath is not in that table; it builds the host path for library
// loading and for opening script files.
constexpr u32 kHeapGuard = 0x12346669;

u32 Api_Print(SX86Cpu* c, void* p, u32, u32)
{
    // Guest text is passed as an argument to "%s", so a percent sign in it is printed and not read
    // as a format.
    if (const char* text = PtrString(c, 0, p)) Log_Print(kLog_Info, "%s", text);
    return 0;
}

u32 Api_Notify(SX86Cpu* c, void* p, u32, u32)
{
    const char* text = PtrString(c, 1, p);
    if (!text || !Cfg_Ui()->Exists()) return 0;
    std::wstring wide;
    Str_Utf8ToWString(wide, text);
    Cfg_Ui()->Notify(wide.c_str());
    return 0;
}

// The module name is optional: a null pointer or unreadable name is printed as "(null)", and the
// halt below still takes place.
u32 Api_Assert(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* module = p ? PtrString(c, 2, p) : nullptr;
    Log_Print(kLog_Error, "VM failed assert: Module %s, line %i\nHalting execution\n", module ? module : "(null)",
              s32(a));
    // Raising the cycle count to the slice limit uses up the current slice, and the Finished bit
    // marks the run as ended. Other bits of runState are kept by the OR.
    c->cycles = c->sliceLimit;
    c->runState |= kX86RunState_Finished;
    return 0;
}

u32 Api_GetApiVersion(SX86Cpu* c, void* p, u32, u32)
{
    WritePtr<u32>(c, 3, p, kVmModuleInterfaceVersion);
    return 0;
}

u32 Api_Nothing(SX86Cpu*, void*, u32, u32) { return 0; }

u32 Api_GetTimeMs(SX86Cpu* c, void* p, u32, u32)
{
    f64 ms;
    if (g_vmShellHooks.timeMs) {
        ms = g_vmShellHooks.timeMs();
    } else {
        // Without a shell clock, time counts from the first call of this function, so that call
        // reports about 0 ms. The division by 1000.0 keeps fractions: 2500 microseconds give 2.5.
        static const u64 start = Plat_GetMicroseconds();
        ms = f64(Plat_GetMicroseconds() - start) / 1000.0;
    }
    WritePtr<f64>(c, 5, p, ms);
    return 0;
}

u32 Api_Constant32(SX86Cpu*, void*, u32, u32) { return 32; }
u32 Api_Constant256(SX86Cpu*, void*, u32, u32) { return 256; }

// Serves both slot 265 and slot 266, and passes 265 to the helper in either case.
u32 Api_GetZero(SX86Cpu* c, void* p, u32, u32)
{
    WritePtr<u32>(c, 265, p, 0);
    return 0;
}

u32 Api_PrintAddresses(SX86Cpu* c, void* p, u32 a, u32 b)
{
    // GuestOf turns the host pointer back into the guest's own address, so the three numbers
    // appear as the guest passed them.
    Log_Print(kLog_Info, "%08X/%08X/%08X\n", GuestOf(c, p), a, b);
    return 0;
}

// ---- guest heap ----

u32 Api_VmAlloc(SX86Cpu* c, void*, u32 a, u32)
{
    if (a == 0) return 0;
    // The size is rounded up to a multiple of 16 and 16 bytes are added for the header: a request
    // of 20 becomes 32 + 16 = 48. The sum is done in 64 bits because a request near 4 GB would
    // wrap to a small block in 32 bits.
    const u64 block = ((u64(a) + 15) & ~u64(15)) + 16;
    const u32 at = block < kVmGuestLimit ? Vm(c)->GuestAlloc(u32(block)) : kVmAllocFailed;
    if (at == kVmAllocFailed) {
        Log_Print(kLog_Error, "vm_alloc failed for size: %i\n", s32(a));
        return 0;
    }
    // The header records the guard value and the whole block size, header included. Api_VmFree
    // reads both back, so the layout must stay the same in the two functions.
    const u32 header[4] = {kHeapGuard, u32(block), 0, 0};
    std::memcpy(c->memBase + at, header, sizeof(header));
    // The guest gets the address just after the header, which is why Api_VmFree subtracts 16
    // again.
    return at + 16;
}

u32 Api_VmFree(SX86Cpu* c, void*, u32 a, u32)
{
    if (a == 0) return 0;
    u32 header[2] = {0, 0};
    // An address below 16 has no room for a header in front of it, and a - 16 would wrap. In that
    // case, or when the span is refused, the header stays zero and fails the guard test below.
    const u8* h = a >= 16 ? Span(c, 7, a - 16, 8) : nullptr;
    if (h) std::memcpy(header, h, 8);
    // The recorded size must also stay inside guest memory, or a forged header could free
    // memory the block never had.
    if (header[0] != kHeapGuard || header[1] < 16 || u64(a - 16) + header[1] > c->memSize) {
        Log_Print(kLog_Error, "Corrupt memory around VM alloc pointer: %08X\n", a);
        return 0;
    }
    // Address and size are those of the whole block, the same pair that GuestAlloc handled: the
    // block from the example above goes back as 48 bytes.
    Vm(c)->GuestFree(a - 16, header[1]);
    return 0;
}

// ---- native libraries ----

u32 Api_LoadNativeLibrary(SX86Cpu* c, void* p, u32 a, u32)
{
    // The place for the token is checked before anything is loaded; otherwise a library could be
    // loaded with no token for the guest to free it by.
    if (!PtrSpan(c, 8, p, 8)) return 0;
    // Zero is stored first, so a refused name or path leaves the guest with "no library" and not
    // with an old value.
    WritePtr<u64>(c, 8, p, 0);
    const char* name = String(c, 8, a);
    std::wstring path;
    if (!name || !Api_SandboxScriptPath(path, name)) return 0;
    // The extension is added after the path check, so a script names its library without it: "fx"
    // becomes Scripts\fx.dll.
    path += L".dll";
    const u64 token = Vm(c)->NativeLoadLibrary(path.c_str());
    if (!token) Log_PrintW(kLog_Warning, L"Native script library did not load: %ls\n", path.c_str());
    WritePtr<u64>(c, 8, p, token);
    return 0;
}

// A token of 0 is ignored. The guest's copy of the token is not cleared here, unlike the file
// token in Api_FileClose.
u32 Api_FreeNativeLibrary(SX86Cpu* c, void* p, u32, u32)
{
    u64 token = 0;
    if (ReadPtr(c, 9, p, &token) && token) Vm(c)->NativeFreeLibrary(token);
    return 0;
}

u32 Api_GetNativeProc(SX86Cpu* c, void* p, u32 a, u32 b)
{
    u64 token = 0;
    if (!ReadPtr(c, 10, p, &token) || token == 0 || a == 0) return 0;
    if (!Span(c, 10, a, 8)) return 0;
    const char* name = String(c, 10, b);
    // An unreadable name still stores 0 at the result address, so the guest sees "not found". With
    // a zero token or a bad result address the function has already returned and nothing is
    // stored.
    WriteGuest<u64>(c, 10, a, name ? Vm(c)->NativeGetProc(token, name) : 0);
    return 0;
}

u32 Api_GetHostAddress(SX86Cpu* c, void* p, u32 a, u32)
{
    // Host addresses are not given to scripts: a module could hand them back as code.
    if (a != 0) Log_Print(kLog_Warning, "Script asked for the host address of %08X; host addresses are not given out\n", a);
    WritePtr<u64>(c, 11, p, 0);
    return 0;
}

// A null pointer withdraws an armed call; otherwise the whole 32-byte record must lie in guest
// memory before it is handed to the VM.
u32 Api_ArmNativeCall(SX86Cpu* c, void* p, u32, u32)
{
    if (!p) {
        Vm(c)->NativeDisarm();
        return 0;
    }
    if (const u8* record = PtrSpan(c, 12, p, 32)) Vm(c)->NativeArm(record);
    return 0;
}

// ---- maths: ptr x, a: y address, b: result address ----

template <f64 (*F)(f64)>
u32 Math1(SX86Cpu* c, void* p, u32, u32 b)
{
    f64 x;
    // The operand is copied into a local before the result is written, so the result address may
    // be the operand's own address.
    if (ReadPtr(c, 13, p, &x)) WriteGuest<f64>(c, 13, b, F(x));
    return 0;
}
template <f64 (*F)(f64, f64)>
u32 Math2(SX86Cpu* c, void* p, u32 a, u32 b)
{
    f64 x, y;
    if (ReadPtr(c, 19, p, &x) && ReadGuest(c, 19, a, &y)) WriteGuest<f64>(c, 19, b, F(x, y));
    return 0;
}

// These thin wrappers give each maths function one exact f64 signature. Math1 and Math2 take a
// function pointer as template argument, and the overloaded std names would depend on overload
// choice there.
f64 Sin(f64 x) { return std::sin(x); }
f64 Cos(f64 x) { return std::cos(x); }
f64 Tan(f64 x) { return std::tan(x); }
f64 Asin(f64 x) { return std::asin(x); }
f64 Acos(f64 x) { return std::acos(x); }
f64 Atan(f64 x) { return std::atan(x); }
f64 Atan2(f64 x, f64 y) { return std::atan2(x, y); }
f64 Exp(f64 x) { return std::exp(x); }
f64 Fmod(f64 x, f64 y) { return std::fmod(x, y); }
f64 Ceil(f64 x) { return std::ceil(x); }
f64 Floor(f64 x) { return std::floor(x); }
f64 Logn(f64 x) { return std::log(x); }
f64 Pow(f64 x, f64 y) { return std::pow(x, y); }
f64 Sqrt(f64 x) { return std::sqrt(x); }

u32 Api_Fabs(SX86Cpu* c, void* p, u32, u32 b)
{
    u64 bits;
    // Clearing bit 63 removes the sign without arithmetic: -1.5 (0xBFF8000000000000) becomes 1.5
    // (0x3FF8000000000000), -0.0 becomes 0.0, and a NaN keeps its payload.
    if (ReadPtr(c, 26, p, &bits)) WriteGuest<u64>(c, 26, b, bits & ~(u64(1) << 63));
    return 0;
}

// ---- conversions ----

u32 Api_FormatDouble(SX86Cpu* c, void* p, u32 a, u32)
{
    f64 v;
    if (!ReadGuest(c, 28, a, &v) || !p) return 0;
    // "%f" of the largest f64 has 309 digits before the point, so with sign, point, six decimals
    // and terminator it needs 318 bytes. The result is therefore not cut at 400.
    char text[400];
    const int n = std::snprintf(text, sizeof(text), "%f", v);
    // The terminator counts towards the room. The text is built in the local buffer first, so
    // nothing reaches the guest when it does not fit.
    if (n < 0 || u64(n) + 1 > Room(c, p)) {
        LogBadRange(28, GuestOf(c, p), n < 0 ? 0 : u64(n) + 1);
        return 0;
    }
    std::memcpy(p, text, size_t(n) + 1);
    return 0;
}

u32 Api_Atof(SX86Cpu* c, void* p, u32 a, u32)
{
    if (const char* text = PtrString(c, 29, p)) WriteGuest<f64>(c, 29, a, std::atof(text));
    return 0;
}

u32 Api_Atoi(SX86Cpu* c, void* p, u32, u32)
{
    const char* text = PtrString(c, 30, p);
    // A negative number comes back as its two's complement bits: "-1" returns 0xFFFFFFFF.
    // Unreadable text gives 0, the same as text without a number.
    return text ? u32(std::atoi(text)) : 0;
}

// Stores the guest address where parsing stopped when the caller asked for it.
void StoreEnd(SX86Cpu* c, u32 index, u32 endOut, const char* text, const char* end)
{
    // The end is given as the string's guest address plus the characters used: for "12x" at 0x1000
    // it is 0x1002.
    if (endOut) WriteGuest<u32>(c, index, endOut, GuestOf(c, text) + u32(end - text));
}

u32 Api_Strtoul(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* text = PtrString(c, 31, p);
    if (!text) return 0;
    char* end = nullptr;
    const u32 v = u32(std::strtoul(text, &end, int(b)));
    StoreEnd(c, 31, a, text, end);
    return v;
}

u32 Api_Strtol(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* text = PtrString(c, 32, p);
    if (!text) return 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, int(b));
    // The guest's long is 32 bits.
    if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
    // The lower limit is written as a subtraction because 2147483648 does not fit a 32-bit long.
    // Where the host's long has 32 bits, neither clamp can trigger.
    if (v < -0x7FFFFFFFL - 1) v = -0x7FFFFFFFL - 1;
    StoreEnd(c, 32, a, text, end);
    return u32(s32(v));
}

// The value is 64 bits wide and goes to address b; the end address goes to a, as in the integer
// versions.
u32 Api_Strtod(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* text = PtrString(c, 33, p);
    if (!text) return 0;
    char* end = nullptr;
    const f64 v = std::strtod(text, &end);
    StoreEnd(c, 33, a, text, end);
    WriteGuest<f64>(c, 33, b, v);
    return 0;
}

// Truncation toward zero; out of range and NaN give the x86 integer indefinite.
s64 TruncToS64(f64 v)
{
    // The negated form matters: a comparison with NaN is false, so NaN enters this branch. In f64,
    // -2^63 - 1 rounds to -2^63, so exactly -2^63 enters it too and gets INT64_MIN, which is its
    // right value. The upper bound is strict because 2^63 does not fit in s64.
    if (!(v > -9223372036854775808.0 - 1.0 && v < 9223372036854775808.0)) return INT64_MIN;
    return s64(v);
}

u32 Api_FloatToInt64(SX86Cpu* c, void* p, u32 a, u32)
{
    f32 v;
    // Widening f32 to f64 is exact, so one truncation routine serves both conversions.
    if (ReadGuest(c, 141, a, &v)) WritePtr<s64>(c, 141, p, TruncToS64(v));
    return 0;
}

u32 Api_DoubleToInt64(SX86Cpu* c, void* p, u32 a, u32)
{
    f64 v;
    if (ReadGuest(c, 142, a, &v)) WritePtr<s64>(c, 142, p, TruncToS64(v));
    return 0;
}

// ---- strings and memory ----

u32 Api_Strcpy(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* src = String(c, 34, a);
    if (!src || !p) return 0;
    const u64 n = std::strlen(src) + 1;
    if (!PtrSpan(c, 34, p, n)) return 0;
    // The length includes the terminator and was measured before the move; memmove allows source
    // and destination to overlap.
    std::memmove(p, src, size_t(n));
    return GuestOf(c, p);
}

u32 Api_Strncpy(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (!p) return 0;
    // A count of 0 returns the destination before either address is checked.
    if (b == 0) return GuestOf(c, p);
    u8* dst = PtrSpan(c, 35, p, b);
    // A length of 0 checks only where the source starts. The source need not be terminated, so its
    // readable length is worked out below from the end of guest memory.
    const u8* src = Span(c, 35, a, 0);
    if (!dst || !src) return 0;
    const u64 room = u64(c->memSize) - a;
    const void* nul = std::memchr(src, 0, size_t(room < b ? room : b));
    // With "abc" and b = 8 the terminator is at 3, so 3 bytes are copied and 5 zeros follow. With
    // no terminator in the first b bytes, b bytes are copied and none is added, as in C.
    const u64 copy = nul ? u64(static_cast<const u8*>(nul) - src) : (room < b ? room : b);
    std::memmove(dst, src, size_t(copy));
    std::memset(dst + copy, 0, size_t(b - copy));
    return GuestOf(c, p);
}

u32 Api_Strlen(SX86Cpu* c, void* p, u32, u32)
{
    const char* s = PtrString(c, 36, p);
    return s ? u32(std::strlen(s)) : 0;
}

u32 Api_Strcat(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* dst = PtrString(c, 37, p);
    const char* src = String(c, 37, a);
    if (!dst || !src) return 0;
    // Both lengths are taken before bytes move, so appending a string to itself works: "ab" has
    // have = 2 and add = 3, and the result "abab" fills 5 bytes.
    const u64 have = std::strlen(dst), add = std::strlen(src) + 1;
    if (!PtrSpan(c, 37, p, have + add)) return 0;
    std::memmove(static_cast<char*>(p) + have, src, size_t(add));
    return GuestOf(c, p);
}

u32 Api_Strcmp(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* x = PtrString(c, 38, p);
    const char* y = String(c, 38, a);
    if (!x || !y) return 0;
    const int r = std::strcmp(x, y);
    // C promises only the sign of strcmp, so it is reduced to -1, 0 or 1 and the guest sees the
    // same value on every host. Unreadable strings return 0 above, like equal ones.
    return u32(r < 0 ? -1 : r > 0 ? 1 : 0);
}

// The u8 parameter keeps bytes above 127 non-negative, as tolower requires.
int FoldByte(u8 ch) { return std::tolower(ch); }

s32 CompareFolded(const char* x, const char* y, u64 limit)
{
    for (u64 i = 0; i < limit; ++i) {
        const int a = FoldByte(u8(x[i])), b = FoldByte(u8(y[i]));
        // One test ends both cases: if only one string has ended the bytes differ, and if both
        // have ended a is 0. "ABC" against "abd" stops at the third byte with 'c' - 'd' = -1.
        if (a != b || a == 0) return a - b;
    }
    return 0;
}

u32 Api_Stricmp(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* x = PtrString(c, 39, p);
    const char* y = String(c, 39, a);
    // The all-ones limit means no limit in practice; the terminator ends the comparison.
    return (x && y) ? u32(CompareFolded(x, y, ~0ull)) : 0;
}

u32 Api_Strnicmp(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* x = PtrString(c, 40, p);
    const char* y = String(c, 40, a);
    return (x && y) ? u32(CompareFolded(x, y, b)) : 0;
}

u32 Api_Strstr(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* hay = PtrString(c, 41, p);
    const char* needle = String(c, 41, a);
    if (!hay || !needle) return 0;
    const char* at = std::strstr(hay, needle);
    // The match is a host pointer and must be turned into a guest address. An empty needle matches
    // at the start of the text.
    return at ? GuestOf(c, at) : 0;
}

u32 Api_Toupper(SX86Cpu* c, void* p, u32, u32)
{
    // The character itself arrives in the pointer argument, so GuestOf recovers the number. Values
    // outside 0 to 255, such as -1, are returned unchanged because toupper is not defined for them
    // all.
    const s32 ch = s32(GuestOf(c, p));
    return u32(ch >= 0 && ch < 256 ? std::toupper(ch) : ch);
}

u32 Api_Tolower(SX86Cpu* c, void* p, u32, u32)
{
    const s32 ch = s32(GuestOf(c, p));
    return u32(ch >= 0 && ch < 256 ? std::tolower(ch) : ch);
}

u32 Api_Memcpy(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return GuestOf(c, p);
    u8* dst = PtrSpan(c, 44, p, b);
    const u8* src = Span(c, 44, a, b);
    if (!dst || !src) return 0;
    // memmove is used so that overlapping ranges copy correctly, which memcpy does not promise. A
    // zero length has already returned without checking addresses.
    std::memmove(dst, src, b);
    return GuestOf(c, p);
}

u32 Api_Memset(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return GuestOf(c, p);
    u8* dst = PtrSpan(c, 45, p, b);
    if (!dst) return 0;
    std::memset(dst, int(a & 0xFF), b);
    return GuestOf(c, p);
}

u32 Api_Memcmp(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (b == 0) return 0;
    const u8* x = PtrSpan(c, 46, p, b);
    const u8* y = Span(c, 46, a, b);
    return (x && y) ? u32(std::memcmp(x, y, b)) : 0;
}

bool IsDeviceName(const std::string& component)
{
    // The base name before any extension, compared without case.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && (base.back() == ' ')) base.pop_back();
    for (char& ch : base) ch = char(std::toupper(u8(ch)));
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames)
        if (base == n) return true;
    // The length test keeps longer names usable: "com1.log" is a device name, while "com10" is not
    // matched.
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
        base[3] <= '9')
        return true;
    return false;
}

}  // namespace

bool Api_SandboxScriptPath(std::wstring& out, const char* relPath)
{
    out.clear();
    if (!relPath) return false;
    std::string rel;
    // A dot followed by another dot is dropped, so a run of dots shrinks to one: "..\a" becomes
    // ".\a" and no parent step remains. At most 1023 bytes are kept. The tests below work on this
    // reduced text.
    for (size_t i = 0; relPath[i] && rel.size() < 1023; ++i) {
        if (relPath[i] == '.' && relPath[i + 1] == '.') continue;
        rel.push_back(relPath[i]);
    }
    // A drive or stream colon or a device name would leave the folder or reach a device.
    if (rel.find(':') != std::string::npos) {
        Log_Print(kLog_Error, "Script path refused (':'): %s\n", rel.c_str());
        return false;
    }
    // Every component is tested, not only the last one. The loop accepts both kinds of slash and
    // ends at the component with no separator after it.
    for (size_t start = 0; start <= rel.size();) {
        const size_t end = rel.find_first_of("/\\", start);
        const std::string component = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (IsDeviceName(component)) {
            Log_Print(kLog_Error, "Script path refused (device name): %s\n", rel.c_str());
            return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::wstring wide;
    Str_Utf8ToWString(wide, rel);
    // An empty result from non-empty text means the conversion failed; without this test the
    // caller would get the bare folder.
    if (wide.empty() && !rel.empty()) return false;
    std::wstring prefix = File_GetExeDir();
    // "Scripts" is joined on without a separator, so the directory text has to bring its own.
    prefix += L"Scripts";
    for (wchar_t& ch : prefix)
        if (ch == L'/') ch = L'\\';
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
    // The output is filled only once all tests have passed; on each refusal it stays empty from
    // the clear at the top.
    out = prefix + wide;
    return true;
}

// The index is the number the guest calls by, so an entry must not move. The table needs at least
// 276 entries, and slots not named here are left as they were. The other two fill functions write
// different slots, so their order does not matter.
void VmHost_FillCore(SVmHostFn* t)
{
    t[0] = Api_Print;
    t[1] = Api_Notify;
    t[2] = Api_Assert;
    t[3] = Api_GetApiVersion;
    t[4] = Api_Nothing;
    t[5] = Api_GetTimeMs;
    t[6] = Api_VmAlloc;
    t[7] = Api_VmFree;
    t[8] = Api_LoadNativeLibrary;
    t[9] = Api_FreeNativeLibrary;
    t[10] = Api_GetNativeProc;
    t[11] = Api_GetHostAddress;
    t[12] = Api_ArmNativeCall;
    t[13] = Math1<Sin>;
    t[14] = Math1<Cos>;
    t[15] = Math1<Tan>;
    t[16] = Math1<Asin>;
    t[17] = Math1<Acos>;
    t[18] = Math1<Atan>;
    t[19] = Math2<Atan2>;
    t[20] = Math1<Exp>;
    t[21] = Math2<Fmod>;
    t[22] = Math1<Ceil>;
    t[23] = Math1<Floor>;
    t[24] = Math1<Logn>;
    t[25] = Math2<Pow>;
    t[26] = Api_Fabs;
    t[27] = Math1<Sqrt>;
    t[28] = Api_FormatDouble;
    t[29] = Api_Atof;
    t[30] = Api_Atoi;
    t[31] = Api_Strtoul;
    t[32] = Api_Strtol;
    t[33] = Api_Strtod;
    t[34] = Api_Strcpy;
    t[35] = Api_Strncpy;
    t[36] = Api_Strlen;
    t[37] = Api_Strcat;
    t[38] = Api_Strcmp;
    t[39] = Api_Stricmp;
    t[40] = Api_Strnicmp;
    t[41] = Api_Strstr;
    t[42] = Api_Toupper;
    t[43] = Api_Tolower;
    t[44] = Api_Memcpy;
    t[45] = Api_Memset;
    t[46] = Api_Memcmp;
    t[141] = Api_FloatToInt64;
    t[142] = Api_DoubleToInt64;
    t[167] = Api_Constant32;
    t[248] = Api_Constant256;
    t[265] = Api_GetZero;
    t[266] = Api_GetZero;
    t[275] = Api_PrintAddresses;
}
