// Object hooks, the object dump, whole-object rendering, and random object lists under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "op_test_util.h"

using namespace optest;

namespace {

constexpr u32 kHookList = 0x1000, kHookData = 0x2000;

SGfxDrawBatch Batch(u8 tag) { return SGfxDrawBatch{{tag}}; }
SGfxImageLayer Layer(u8 tag) { return SGfxImageLayer{{tag}}; }

// Bitmaps at kHookList (+0x20 per object), 16 bpp, one phrase per line, drawn from line 0, then a stop.
std::unique_ptr<CJaguarSystem> Bitmaps(std::initializer_list<u32> dataAddresses, u32 height = 3) {
    auto m = MakeMachine();
    m->olp = kHookList;
    u32 at = kHookList;
    for (u32 data : dataAddresses) {
        m->Put64(at, Phrase0(0, 0, height, at + 0x20, data));
        m->Put64(at + 8, Phrase1(0, 4, 1, 1, 1));
        at += 0x20;
    }
    m->Put64(at, Stop(false));
    return m;
}

struct DumpRecord {
    u32 width, height, object, data, index, bpp;
    u8 transparent;
    u32 firstPixel;
};
std::vector<DumpRecord> g_dumps;
void Dump(CJaguarSystem*, const u32* pixels, u32 width, u32 height, u32 object, u32 data, u32 index, u32 bpp,
          u8 transparent) {
    g_dumps.push_back({width, height, object, data, index, bpp, transparent, pixels ? pixels[0] : 0});
}

}  // namespace

TEST(OpHooks, HookMatchesTheLineWhoseDataIsItsKey) {
    auto m = Bitmaps({kHookData});
    SJaguarObjectHook* hook = Op_FindOrAddObjectHook(&m->op, kHookData + 8, 0);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(Op_FindOrAddObjectHook(&m->op, kHookData + 8, 1), hook);
    EXPECT_EQ(Op_FindOrAddObjectHook(&m->op, kHookData + 16, 1), nullptr);
    hook->drawBatches.push_back(Batch(1));
    hook->imageLayers.push_back(Layer(2));

    Line(m.get(), 0);
    EXPECT_TRUE(m->op.seenHooks.empty());
    Line(m.get(), 1);  // the second line's data address is the key
    EXPECT_EQ(m->op.seenHooks.size(), 1u);
    EXPECT_EQ(m->op.currentHookedObject, kHookList);
    EXPECT_EQ(hook->lastObject, kHookList);
    Line(m.get(), 2);
    EXPECT_EQ(m->op.currentHookedObject, kHookList);  // later lines of the field need no key

    const std::vector<SGfxDrawBatch>* draws = nullptr;
    const std::vector<SGfxImageLayer>* layers = nullptr;
    Op_CollectFrameHooks(&m->op, &draws, &layers);
    ASSERT_NE(draws, nullptr);
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(draws->size(), 1u);
    EXPECT_EQ((*draws)[0].bytes[0], 1);
    EXPECT_EQ((*layers)[0].bytes[0], 2);
    EXPECT_EQ(m->op.flags & kOpFlag_HookSeen, 0u);
    EXPECT_EQ(m->op.currentHookedObject, 0u);

    // A field with no hooked object hands on null lists.
    Op_CollectFrameHooks(&m->op, &draws, &layers);
    EXPECT_EQ(draws, nullptr);
    EXPECT_EQ(layers, nullptr);
}

TEST(OpHooks, TwoObjectsSharingAHookAppendTwice) {
    auto m = Bitmaps({kHookData, kHookData});
    SJaguarObjectHook* hook = Op_FindOrAddObjectHook(&m->op, kHookData, 0);
    hook->drawBatches.push_back(Batch(7));
    Line(m.get(), 0);
    const std::vector<SGfxDrawBatch>* draws = nullptr;
    const std::vector<SGfxImageLayer>* layers = nullptr;
    Op_CollectFrameHooks(&m->op, &draws, &layers);
    ASSERT_NE(draws, nullptr);
    EXPECT_EQ(draws->size(), 2u);
    EXPECT_EQ(layers, nullptr);

    // Reset removes the hooks and empties the lists.
    Op_Reset(&m->op);
    EXPECT_TRUE(m->op.hooks.empty());
    EXPECT_TRUE(m->op.frameDrawBatches.empty());
}

TEST(OpHooks, DumpSeesEachObjectOncePerField) {
    g_dumps.clear();
    auto m = Bitmaps({kHookData, kHookData + 0x100});
    m->Put16(kHookData, 0x1234);
    m->op.dumpCallback = &Dump;
    for (u32 line = 0; line < 3; ++line) Line(m.get(), line);
    ASSERT_EQ(g_dumps.size(), 2u);
    EXPECT_EQ(g_dumps[0].object, kHookList);
    EXPECT_EQ(g_dumps[0].index, 0u);
    EXPECT_EQ(g_dumps[0].data, kHookData);
    EXPECT_EQ(g_dumps[0].width, 4u);
    EXPECT_EQ(g_dumps[0].height, 3u);
    EXPECT_EQ(g_dumps[0].bpp, 16u);
    EXPECT_EQ(g_dumps[0].firstPixel, 0x1234u);
    EXPECT_EQ(g_dumps[1].object, kHookList + 0x20);
    EXPECT_EQ(g_dumps[1].index, 1u);
    // A new field reports again.
    Op_BeginField(&m->op);
    Line(m.get(), 3);
    EXPECT_EQ(g_dumps.size(), 2u);  // heights are used up: nothing is drawn any more
}

TEST(OpHooks, RenderObjectImages) {
    auto m = MakeMachine();
    FillClut(m.get());
    // 8 bpp, 2 phrases wide, 2 rows, TRANS: zero pixels get alpha 0, others alpha 0xFF.
    for (u32 i = 0; i < 32; ++i) m->image[kHookData + i] = (u8)(i % 3 == 0 ? 0 : i);
    const u64 p0 = Phrase0(0, 0, 2, 0, kHookData);
    const u64 p1 = Phrase1(100, 3, 1, 2, 2, kTrans | kReflect, 0, 8);
    u32* pixels = nullptr;
    u32 w = 0, h = 0;
    u8 trans = 0;
    Op_RenderObjectRGBA(&m->op, &pixels, &w, &h, &trans, p0, p1);
    ASSERT_EQ(w, 16u);
    ASSERT_EQ(h, 2u);
    EXPECT_EQ(trans, 1);
    for (u32 y = 0; y < 2; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            const u32 i = 16 * y + x;
            const u32 px = pixels[i];
            if (i % 3 == 0) {
                EXPECT_EQ(px >> 24, 0u) << i;
            } else {
                EXPECT_EQ(px >> 24, 0xFFu) << i;
                EXPECT_EQ(px & 0xFFFF, 0x1000 + i) << i;  // XPOS, FIRSTPIX and REFLECT are ignored
            }
        }
    }
    // The raw form keeps the units as the line buffer holds them (console byte order); a scaled
    // object is rendered at its unscaled size.
    u16* raw = nullptr;
    Op_RenderObjectRaw(&m->op, &raw, &w, &h, &trans, Phrase0(1, 0, 2, 0, kHookData), Phrase1(0, 3, 1, 2, 2));
    EXPECT_EQ(w, 16u);
    const u8* rawBytes = reinterpret_cast<const u8*>(raw);
    EXPECT_EQ(rawBytes[2] << 8 | rawBytes[3], 0x1001);
    EXPECT_EQ(rawBytes[34] << 8 | rawBytes[35], 0x1000 + 17);
    // Calling again replaces the buffer.
    Op_RenderObjectRaw(&m->op, &raw, &w, &h, &trans, p0, Phrase1(0, 4, 1, 1, 1));
    EXPECT_EQ(w, 4u);
    delete[] pixels;
    delete[] raw;
}

TEST(OpHooks, WideObjectsRenderWithinTheirBuffers) {
    // 1 bpp with IWIDTH 1023: 65,472 pixels per row, far beyond an 8,192-byte row buffer.
    for (u16 vmode : {(u16)0, (u16)(1 << 1)}) {
        auto m = MakeMachine();
        m->vmode = vmode;
        m->Put64(kHookData + 8 * 1022, 0xFFFFFFFFFFFFFFFFull);
        const u64 p0 = Phrase0(0, 0, 2, 0, kHookData);
        const u64 p1 = Phrase1(0, 0, 1, 1023, 1023, kTrans);
        u32* pixels = nullptr;
        u16* raw = nullptr;
        u32 w = 0, h = 0;
        u8 trans = 0;
        Op_RenderObjectRGBA(&m->op, &pixels, &w, &h, &trans, p0, p1);
        ASSERT_EQ(w, 65472u);
        if (vmode == 0) {
            // (In the RGB24 mode the coverage compares 32-bit units, which a 1-bpp object does not fill.)
            EXPECT_EQ(pixels[65471] >> 24, 0xFFu);
            EXPECT_EQ(pixels[0] >> 24, 0u);
        }
        Op_RenderObjectRaw(&m->op, &raw, &w, &h, &trans, p0, Phrase1(0, 5, 1, 1023, 1023));
        EXPECT_EQ(w, 2046u);
        delete[] pixels;
        delete[] raw;
    }
}

TEST(OpFuzz, RandomObjectListsStayInsideTheImage) {
    std::mt19937 rng(2024);
    auto m = MakeMachine();
    m->machineFlags = kBlitHostFlag_SyncGpuObjects;
    CJaguarSystem* mp = m.get();
    m->gpuRun = [mp](u32 cycles) {
        mp->op.flags &= ~kOpFlag_WaitingGpu;
        return cycles;
    };
    Op_FindOrAddObjectHook(&m->op, 0x2000, 0)->drawBatches.push_back(Batch(1));
    const u32 regions[] = {0x1000, 0x1FFF00, 0xF03000, 0xFFFF00, 0xF0B000, 0x7FFF00};
    for (int field = 0; field < 60; ++field) {
        // Random phrases, with bias toward sensible types and links into the same regions.
        for (u32 r : regions) {
            for (u32 i = 0; i < 0x100; i += 8) {
                u64 v = (u64)rng() << 32 | rng();
                if (rng() % 2) v = (v & ~7ull) | (rng() % 5);
                if (rng() % 2) v = (v & ~(0x7FFFFull << 24)) | (u64)(((regions[rng() % 6] + (rng() % 0x100)) >> 3) & 0x7FFFF) << 24;
                m->Put64(r + i, v);
            }
        }
        m->olp = regions[rng() % 6] + (rng() % 0x100);
        m->vmode = (u16)rng();
        m->op.dumpCallback = field % 5 == 0 ? &Dump : nullptr;
        m->machineFlags ^= (rng() % 2) ? (u32)kBlitHostFlag_OpAddressZero : 0u;
        Op_BeginField(&m->op);
        for (u32 line = 0; line < 40; ++line) {
            m->hc = (u16)rng();
            m->obf = (u16)rng();
            // Small limits keep looping lists (limit x 256 objects per line) quick.
            const s32 limit = (s32)(rng() % 64);
            const s32 start = rng() % 8 == 0 ? (s32)rng() : (s32)(rng() % 200);
            Op_ProcessLine(&m->op, LineBuffer(m.get()), 2, start, rng() % 0x800, 0, limit, 0);
        }
        const std::vector<SGfxDrawBatch>* draws = nullptr;
        const std::vector<SGfxImageLayer>* layers = nullptr;
        Op_CollectFrameHooks(&m->op, &draws, &layers);
        // Whole-object rendering of arbitrary phrases.
        u32* pixels = nullptr;
        u32 w, h;
        u8 t;
        const u64 q0 = ((u64)rng() << 32 | rng()) & ~(0x3F0ull << 14);  // keep heights small
        const u64 q1 = ((u64)rng() << 32 | rng()) & ~(0x3C0ull << 28);  // and widths
        Op_RenderObjectRGBA(&m->op, &pixels, &w, &h, &t, q0, q1);
        delete[] pixels;
        ASSERT_TRUE(m->image.GuardsIntact()) << "field " << field << " wrote outside the image";
    }
    g_dumps.clear();

    // The widest reach of one object: a reflected 24-bpp object of 1023 phrases at XPOS 2047 with an
    // unbounded limit stays inside the image.
    m->Put64(0x3000, Phrase0(0, 0, 1, 0x3020, 0x4000));
    m->Put64(0x3008, Phrase1(2047, 5, 1, 1, 1023, kReflect));
    m->Put64(0x3020, Stop(false));
    m->olp = 0x3000;
    m->op.resumeAddress = 0;
    Op_ProcessLine(&m->op, LineBuffer(m.get()), 4, 100, 0, 0, 0x7FFFFFFF, 0);
    m->Put64(0x3008, Phrase1(2047, 5, 1, 1, 1023));
    Op_ProcessLine(&m->op, LineBuffer(m.get()), 4, 100, 0, 0, 0x7FFFFFFF, 0);
    EXPECT_TRUE(m->image.GuardsIntact()) << "the wide object wrote outside the image";
}
