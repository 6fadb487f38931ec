/*
 * Builds a video plug-in record whose slots draw nothing and instead log their calls for UI tests
 * to inspect. The lambdas capture nothing, so they reach the recorder through the shared g_active,
 * which the constructor sets and the destructor clears. Recording slots append to calls in call
 * order, and the query methods search that list by name.
 */
#include "tests/ui/ui_test_video.h"

#include "core/media_neighbours.h"

// Time stands still until a test writes a new value here.
f64 g_fakeNowMs = 0.0;
f64 FakeClock() { return g_fakeNowMs; }

namespace {

// Must be non-null whenever a recording slot runs. With two recorders alive, both records log into
// the newer one.
SRecordingVideo* g_active = nullptr;

void Add(const char* name, std::vector<float> values = {}) { g_active->calls.push_back({name, std::move(values), {}}); }

}  // namespace

SRecordingVideo::SRecordingVideo() {
    g_active = this;
    record.GetUISize = [](f32* w, f32* h) {
        *w = g_active->width;
        *h = g_active->height;
        Add("GetUISize");
    };
    // Not recorded, so asking for the scale leaves no entry in Names().
    record.GetUIScale = [](f32* sx, f32* sy) { *sx = *sy = 1.0f; };
    record.DrawQuad = [](SGfxTexture*, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 bottom[4]) {
        std::vector<float> v = {x, y, w, h, top[0], top[1], top[2], top[3]};
        // The entry has 8 values without bottom and 12 with it, so its size shows which form was
        // drawn.
        if (bottom) v.insert(v.end(), bottom, bottom + 4);
        Add("DrawQuad", v);
    };
    record.DrawChars = [](const SDrawChar* chars, u32 count) -> u32 {
        std::vector<float> v;
        for (u32 i = 0; i < count; ++i) {
            v.push_back(chars[i].x);
            v.push_back(chars[i].y);
        }
        Add("DrawChars", v);
        return count;
    };
    record.DrawPolyline = [](const f32 (*points)[3], u32 count, f32 width, f32, f32, const f32 colour[4], const f32*,
                             f32) {
        std::vector<float> v = {static_cast<float>(count), width, colour[0], colour[1], colour[2], colour[3]};
        // Points start at index 6, two values each, with the third coordinate dropped: point 2 is
        // at values[10] and values[11].
        for (u32 i = 0; i < count; ++i) {
            v.push_back(points[i][0]);
            v.push_back(points[i][1]);
        }
        Add("DrawPolyline", v);
    };
    // DrawMesh: the texture's stand-in number, the triangle and vertex counts, then x and y of every vertex,
    // then every vertex's RGBA.
    record.DrawMesh = [](SGfxTexture* tex, u32 triangles, const u16*, u32 vertices, const f32* positions,
                         const f32*, const u32* colours) {
        std::vector<float> v = {static_cast<float>(reinterpret_cast<uintptr_t>(tex)), static_cast<float>(triangles),
                                static_cast<float>(vertices)};
        for (u32 i = 0; i < vertices; ++i) v.insert(v.end(), {positions[i * 3], positions[i * 3 + 1]});
        // The slot's type says u32, but the data is read as four floats per vertex. With 4
        // vertices the colours start at index 3 + 2 * 4 = 11 and the entry has 27 values.
        const f32* c = reinterpret_cast<const f32*>(colours);
        v.insert(v.end(), c, c + vertices * 4);
        Add("DrawMesh", v);
    };
    record.SetAdditiveBlend = [](bool on) { Add("SetAdditiveBlend", {on ? 1.0f : 0.0f}); };
    record.DrawCharsWithOffsets = [](const SDrawChar* chars, const f32* offsets, u32 count) -> u32 {
        std::vector<float> v;
        for (u32 i = 0; i < count; ++i) {
            v.push_back(chars[i].x);
            v.push_back(chars[i].y);
            // Offsets advance four floats per character, of which the first two are kept.
            v.push_back(offsets[i * 4]);
            v.push_back(offsets[i * 4 + 1]);
        }
        Add("DrawCharsWithOffsets", v);
        return count;
    };
    record.SetFontStyle = [](f32 a, f32 b, f32 c, f32 d, const f32*, const f32*) { Add("SetFontStyle", {a, b, c, d}); };
    record.SetShaderMode = [](s32 mode) { Add("SetShaderMode", {static_cast<float>(mode)}); };
    record.SupportsShaders = []() { return g_active->shaders; };
    record.GetGraphicsApi = []() { return g_active->api; };
    record.GetCenteredOrigin = [](f32* x, f32* y, f32 w, f32 h) {
        *x = (g_active->width - w) / 2.0f;
        *y = (g_active->height - h) / 2.0f;
        Add("GetCenteredOrigin", {w, h});
    };
    record.SetBlendEnabled = [](bool on) { Add("SetBlendEnabled", {on ? 1.0f : 0.0f}); };
    record.CreateTexture = [](SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                              u32 flags) -> bool {
        // The last value tells whether the caller already had a texture, so it must be recorded
        // before *inout is filled below.
        Add("CreateTexture", {static_cast<float>(format), static_cast<float>(width), static_cast<float>(height),
                              static_cast<float>(levels), static_cast<float>(flags), *inout ? 1.0f : 0.0f});
        if (data && format == kGfxTexFmt_RGBA8) {
            const u32* level0 = static_cast<const u32*>(data);
            g_active->calls.back().pixels.assign(level0, level0 + static_cast<size_t>(width) * height);
        }
        // The handle is only a distinct non-null address, the same for every texture this recorder
        // creates.
        if (!*inout) *inout = reinterpret_cast<SGfxTexture*>(&g_active->texture);
        return true;
    };
    record.ReleaseTexture = [](SGfxTexture*) { Add("ReleaseTexture"); };
    record.UploadScreen = [](const u32* rgba, u32 width, u32 height, u8, u32 flags) {
        // The pixels are copied, so the caller may reuse its buffer afterwards.
        SRecordedCall c{"UploadScreen", {static_cast<float>(width), static_cast<float>(height), static_cast<float>(flags)},
                        std::vector<u32>(rgba, rgba + static_cast<size_t>(width) * height)};
        g_active->calls.push_back(std::move(c));
    };
}

SRecordingVideo::~SRecordingVideo() {
    // A newer recorder may have taken over, and its registration must survive.
    if (g_active == this) g_active = nullptr;
}

std::vector<std::string> SRecordingVideo::Names() const {
    std::vector<std::string> names;
    for (const SRecordedCall& c : calls) names.push_back(c.name);
    return names;
}

size_t SRecordingVideo::Count(const std::string& name) const {
    size_t n = 0;
    for (const SRecordedCall& c : calls) n += c.name == name;
    return n;
}

// Searches from the newest entry back and returns null if none matches. The pointer goes stale
// once calls grows or is cleared.
const SRecordedCall* SRecordingVideo::Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

// These pointers go stale the same way, so fetch them after the last recorded call.
std::vector<const SRecordedCall*> SRecordingVideo::Calls(const std::string& name) const {
    std::vector<const SRecordedCall*> out;
    for (const SRecordedCall& c : calls)
        if (c.name == name) out.push_back(&c);
    return out;
}
