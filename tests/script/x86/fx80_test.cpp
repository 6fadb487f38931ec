// The extended-precision library against the host: the x87 through 80-bit values in all four
// rounding modes at 64-bit precision (add, sub, mul, div, sqrt, both remainders, round to
// integer, conversions), and the binary32 / binary64 operations against SSE. Values and
// exception flags must agree except for the deliberate deviations listed in Agrees().
#include <random>

#include <gtest/gtest.h>

#include "tests/script/x86/host_x87.h"

namespace {

#ifdef KORV_X86_DIFF_ITERATIONS
constexpr int kIterations = KORV_X86_DIFF_ITERATIONS;
#else
constexpr int kIterations = 20000;
#endif

// Exception bits compared: invalid, divide by zero, overflow, underflow, inexact. The
// denormal-operand flag is raised by the host for every denormal operand and by the library
// only in scaling, so it is never compared.
constexpr u16 kCompared = 0x3D;

bool IsIndefinite(Fx80 v) { return v.signExp == 0xFFFF && v.sig == 0xC000000000000000ull; }
bool SameBits(Fx80 a, Fx80 b) { return a.signExp == b.signExp && a.sig == b.sig; }

// Deliberate deviations of the library from the x87:
//  - the default NaN of an invalid operation has all significand bits set (x87: the indefinite);
//  - of two NaN operands the library returns the first (x87: the larger significand).
bool Agrees(Fx80 lib, Fx80 host, bool bothNaN)
{
    if (SameBits(lib, host)) return true;
    if (IsIndefinite(host) && SameBits(lib, kFx80DefaultNaN)) return true;
    if (bothNaN && Fx80_IsNaN(lib) && Fx80_IsNaN(host)) return true;
    return false;
}

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(u64 seed) : rng(seed) {}

    Fx80 Any()
    {
        const u32 sign = (rng() & 1) << 15;
        switch (rng() % 16) {
        case 0: return Fx80{u16(sign), 0};
        case 1: return Fx80{u16(sign | 0x7FFF), 0x8000000000000000ull};
        case 2: return Fx80{u16(sign | 0x7FFF), 0xC000000000000000ull | (rng() >> 2)};  // quiet NaN
        case 3: return Fx80{u16(sign | 0x7FFF), 0x8000000000000000ull | ((rng() >> 3) | 1)};  // signalling
        case 4: return Fx80{u16(sign), rng() >> (1 + rng() % 63)};  // denormal
        case 5: return Fx80{u16(sign | (1 + rng() % 80)), 0x8000000000000000ull | rng()};  // tiny normal
        case 6: return Fx80{u16(sign | (0x7FFE - rng() % 80)), 0x8000000000000000ull | rng()};  // huge
        case 7: return Fx80{u16(sign | (0x3FFF + rng() % 64)), 0x8000000000000000ull | (rng() << (rng() % 64))};
        default: return Fx80{u16(sign | (0x3FF0 + rng() % 32)), 0x8000000000000000ull | rng()};
        }
    }
    // A second operand that is often close to the first, for cancellation and ties.
    Fx80 Near(Fx80 a)
    {
        if (rng() % 3 == 0) return Any();
        Fx80 b = a;
        if (rng() & 1) b.signExp ^= 0x8000;
        if ((b.signExp & 0x7FFF) != 0x7FFF) {
            b.signExp = u16((b.signExp & 0x8000) | ((b.signExp & 0x7FFF) + (rng() % 5) - 2 + 0) % 0x7FFF);
            b.sig ^= (rng() >> (rng() % 63 + 1)) >> 1;
            if ((b.signExp & 0x7FFF) != 0) b.sig |= 0x8000000000000000ull;
            else b.sig &= 0x7FFFFFFFFFFFFFFFull;
        }
        return b;
    }
    u8 Mode() { return u8(rng() % 4); }
};

// Operands that the library does not correct and the x87 treats as invalid encodings.
bool Unsupported(Fx80 v)
{
    const u32 e = v.signExp & 0x7FFF;
    const bool intBit = v.sig >> 63;
    if (e == 0) return intBit;       // pseudo-denormal
    return !intBit;                  // unnormal, pseudo-infinity, pseudo-NaN
}

template <typename LibFn, typename HostFn>
void CompareBinary(const char* name, LibFn lib, HostFn host, u64 seed)
{
    Gen g(seed);
    int failures = 0;
    for (int i = 0; i < kIterations && failures < 8; ++i) {
        const Fx80 a = g.Any(), b = g.Near(a);
        if (Unsupported(a) || Unsupported(b)) continue;
        const u8 mode = g.Mode();
        Fx80_RoundingMode = mode;
        Fx80_ExceptionFlags = 0;
        const Fx80 r = lib(a, b);
        const u16 libFlags = Fx80_ExceptionFlags & kCompared;
        const hostfpu::Result h = host(a, b, hostfpu::ControlWord(mode));
        const bool bothNaN = Fx80_IsNaN(a) && Fx80_IsNaN(b);
        if (!Agrees(r, h.v, bothNaN) || libFlags != (h.sw & kCompared)) {
            ++failures;
            ADD_FAILURE() << name << " mode " << int(mode) << std::hex << " a=" << a.signExp << ":" << a.sig
                          << " b=" << b.signExp << ":" << b.sig << "\n lib " << r.signExp << ":" << r.sig << " flags "
                          << libFlags << "\n x87 " << h.v.signExp << ":" << h.v.sig << " flags "
                          << (h.sw & kCompared);
        }
    }
}

}  // namespace

TEST(Fx80VsX87, Arithmetic)
{
    CompareBinary("add", Fx80_Add, hostfpu::Add, 1);
    CompareBinary("sub", Fx80_Sub, hostfpu::Sub, 2);
    CompareBinary("mul", Fx80_Mul, hostfpu::Mul, 3);
    CompareBinary("div", Fx80_Div, hostfpu::Div, 4);
}

TEST(Fx80VsX87, Remainders)
{
    CompareBinary("rem (IEEE)", Fx80_Rem, hostfpu::Rem1, 5);
    // The truncating remainder, run to completion as a guest loop on C2 would.
    auto truncating = [](Fx80 a, Fx80 b) {
        u64 q;
        bool complete = false;
        Fx80 r = a;
        for (int n = 0; n < 1000 && !complete; ++n) r = Fx80_PartialRem(r, b, &q, &complete);
        return r;
    };
    CompareBinary("partial rem", truncating, hostfpu::Rem, 6);
}

TEST(Fx80VsX87, SqrtAndRoundToInt)
{
    Gen g(7);
    int failures = 0;
    for (int i = 0; i < kIterations && failures < 8; ++i) {
        Fx80 a = g.Any();
        if (Unsupported(a)) continue;
        if (i & 1) a.signExp &= 0x7FFF;  // mostly non-negative for the root
        const u8 mode = g.Mode();
        for (int op = 0; op < 2; ++op) {
            Fx80_RoundingMode = mode;
            Fx80_ExceptionFlags = 0;
            const Fx80 r = op == 0 ? Fx80_Sqrt(a) : Fx80_RoundToInt(a);
            const u16 libFlags = Fx80_ExceptionFlags & kCompared;
            const hostfpu::Result h = op == 0 ? hostfpu::Sqrt(a, hostfpu::ControlWord(mode))
                                              : hostfpu::RoundInt(a, hostfpu::ControlWord(mode));
            if (!Agrees(r, h.v, false) || libFlags != (h.sw & kCompared)) {
                ++failures;
                ADD_FAILURE() << (op == 0 ? "sqrt" : "frndint") << " mode " << int(mode) << std::hex
                              << " a=" << a.signExp << ":" << a.sig << " lib " << r.signExp << ":" << r.sig << " fl "
                              << libFlags << " x87 " << h.v.signExp << ":" << h.v.sig << " fl " << (h.sw & kCompared);
            }
        }
    }
}

TEST(Fx80VsX87, Conversions)
{
    Gen g(8);
    int failures = 0;
    auto report = [&](const char* what, Fx80 a, u8 mode, u64 lib, u16 lf, u64 host, u16 hf) {
        ++failures;
        ADD_FAILURE() << what << " mode " << int(mode) << std::hex << " a=" << a.signExp << ":" << a.sig << " lib "
                      << lib << " fl " << lf << " host " << host << " fl " << hf;
    };
    for (int i = 0; i < kIterations && failures < 12; ++i) {
        Fx80 a = g.Any();
        if (Unsupported(a)) continue;
        // Bring some values into integer range.
        if (g.rng() % 2 && (a.signExp & 0x7FFF) != 0x7FFF) a.signExp = u16((a.signExp & 0x8000) | (0x3FFF + g.rng() % 66));
        if (Unsupported(a)) continue;
        const u8 mode = g.Mode();
        const u16 cw = hostfpu::ControlWord(mode);

        Fx80_RoundingMode = mode;
        Fx80_ExceptionFlags = 0;
        const float32 f32 = Fx80_ToF32(a);
        u16 lf = Fx80_ExceptionFlags & kCompared;
        hostfpu::Result h = hostfpu::StoreF32(a, cw);
        const bool nanIn = Fx80_IsNaN(a);
        if ((f32 != u32(h.v.sig) && !(nanIn && f32 == u32(h.v.sig))) || lf != (h.sw & kCompared))
            report("to f32", a, mode, f32, lf, h.v.sig, h.sw & kCompared);

        Fx80_ExceptionFlags = 0;
        const float64 f64 = Fx80_ToF64(a);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::StoreF64(a, cw);
        if (f64 != h.v.sig || lf != (h.sw & kCompared)) report("to f64", a, mode, f64, lf, h.v.sig, h.sw & kCompared);

        // Integer conversions: on invalid the x87 stores the integer indefinite while the
        // library answers the largest integer of the value's sign; only the flag is compared.
        Fx80_ExceptionFlags = 0;
        const s32 i32 = Fx80_ToInt32(a);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::StoreI32(a, cw);
        if (lf != (h.sw & kCompared) || (!(lf & 1) && u32(i32) != u32(h.v.sig)))
            report("to i32", a, mode, u32(i32), lf, h.v.sig, h.sw & kCompared);

        Fx80_ExceptionFlags = 0;
        const s64 i64 = Fx80_ToInt64(a);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::StoreI64(a, cw);
        if (lf != (h.sw & kCompared) || (!(lf & 1) && u64(i64) != h.v.sig))
            report("to i64", a, mode, u64(i64), lf, h.v.sig, h.sw & kCompared);

        Fx80_ExceptionFlags = 0;
        const s64 t64 = Fx80_ToInt64Trunc(a);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::StoreI64Trunc(a, cw);
        if (lf != (h.sw & kCompared) || (!(lf & 1) && u64(t64) != h.v.sig))
            report("to i64 trunc", a, mode, u64(t64), lf, h.v.sig, h.sw & kCompared);

        // Widening is exact; a signalling NaN is quieted with invalid.
        const u32 bits32 = u32(g.rng());
        Fx80_ExceptionFlags = 0;
        Fx80 w = Fx80_FromF32(bits32);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::LoadF32(bits32);
        if (!SameBits(w, h.v) || lf != (h.sw & kCompared)) report("from f32", a, mode, bits32, lf, h.v.sig, h.sw);
        const u64 bits64 = g.rng();
        Fx80_ExceptionFlags = 0;
        w = Fx80_FromF64(bits64);
        lf = Fx80_ExceptionFlags & kCompared;
        h = hostfpu::LoadF64(bits64);
        if (!SameBits(w, h.v) || lf != (h.sw & kCompared)) report("from f64", a, mode, bits64, lf, h.v.sig, h.sw);
        w = Fx80_FromInt32(s32(bits32));
        h = hostfpu::LoadI32(bits32);
        if (!SameBits(w, h.v)) report("from i32", a, mode, bits32, 0, h.v.sig, 0);
    }
}

namespace {

template <typename T, typename LibFn, typename HostFn>
void CompareSse(const char* name, LibFn lib, HostFn host, u64 seed)
{
    std::mt19937_64 rng(seed);
    constexpr bool k32 = sizeof(T) == 4;
    constexpr T kExpMask = k32 ? T(0x7F800000u) : T(0x7FF0000000000000ull);
    constexpr T kFracMask = k32 ? T(0x007FFFFFu) : T(0x000FFFFFFFFFFFFFull);
    auto isNaN = [&](T v) { return (v & kExpMask) == kExpMask && (v & kFracMask); };
    auto gen = [&]() -> T {
        T v = T(rng());
        switch (rng() % 8) {
        case 0: v &= ~kExpMask; break;                    // zero or denormal
        case 1: v |= kExpMask; break;                     // infinity or NaN
        case 2: v = (v & ~kFracMask) | (rng() % 3); break;  // few significand bits
        default: break;
        }
        return v;
    };
    const T defaultNaN = k32 ? T(kF32DefaultNaN) : T(kF64DefaultNaN);
    const T sseDefaultNaN = k32 ? T(0xFFC00000u) : T(0xFFF8000000000000ull);
    int failures = 0;
    for (int i = 0; i < kIterations && failures < 8; ++i) {
        const T a = gen();
        T b = (rng() % 3) ? gen() : T(a ^ (T(rng()) & (k32 ? 0x8000000Fu : 0x800000000000000Full)));
        const u8 mode = u8(rng() % 4);
        Fx80_RoundingMode = mode;
        Fx80_ExceptionFlags = 0;
        const T r = lib(a, b);
        const u32 lf = Fx80_ExceptionFlags & kCompared;
        u32 hf;
        const T h = host(a, b, mode, hf);
        hf &= kCompared;
        // Deliberate deviations: the library's default NaN is all ones (SSE: negative quiet
        // NaN with only the top fraction bit), and of two NaNs the library may pick the second.
        const bool valueOk = r == h || (h == sseDefaultNaN && r == defaultNaN) ||
                             (isNaN(a) && isNaN(b) && isNaN(r) && isNaN(h));
        if (!valueOk || lf != hf) {
            ++failures;
            ADD_FAILURE() << name << " mode " << int(mode) << std::hex << " a=" << u64(a) << " b=" << u64(b)
                          << " lib " << u64(r) << " fl " << lf << " sse " << u64(h) << " fl " << hf;
        }
    }
}

}  // namespace

TEST(Fx80VsSse, SingleAndDouble)
{
    CompareSse<u32>("f32 add", F32_Add, hostfpu::AddF32, 11);
    CompareSse<u32>("f32 sub", F32_Sub, hostfpu::SubF32, 12);
    CompareSse<u32>("f32 mul", F32_Mul, hostfpu::MulF32, 13);
    CompareSse<u32>("f32 div", F32_Div, hostfpu::DivF32, 14);
    CompareSse<u64>("f64 add", F64_Add, hostfpu::AddF64, 15);
    CompareSse<u64>("f64 sub", F64_Sub, hostfpu::SubF64, 16);
    CompareSse<u64>("f64 mul", F64_Mul, hostfpu::MulF64, 17);
    CompareSse<u64>("f64 div", F64_Div, hostfpu::DivF64, 18);
}
