// The program's on-screen notices.
#include "app/ui_notices.h"

#include <algorithm>
#include <vector>

#include "plugins/common/plugin_api.h"
#include "ui/font_cache.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

// New notices go to the back, so the front is the oldest and a fifth pushes it out even before its
// time is up. Callers' times must not run backwards, since expiry tests the front alone.
void CUiNotices::Add(const std::wstring& text, f64 nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notices.push_back({text, nowMs});
    while (m_notices.size() > kMaxShown) m_notices.pop_front();
}

// The caller must already hold m_lock, which is not recursive and so cannot be taken again here. A
// notice started at 1000 ms goes at exactly 4000.
void CUiNotices::ExpireLocked(f64 nowMs) {
    while (!m_notices.empty() && nowMs - m_notices.front().startMs >= kShowMs) m_notices.pop_front();
}

size_t CUiNotices::Live(f64 nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    ExpireLocked(nowMs);
    return m_notices.size();
}

void CUiNotices::Draw(CKorvaneStrings* strings, SPluginInterface* video, f64 nowMs, f32 uiWidth,
                      f32 uiHeight) {
    // Drawing from a copy releases the lock early, so a thread in Add does not wait for the video
    // plug-in.
    std::vector<SNotice> shown;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ExpireLocked(nowMs);
        shown.assign(m_notices.begin(), m_notices.end());
    }
    if (shown.empty() || !strings || !video || !video->DrawQuad) return;
    f32 bottom = uiHeight - kMargin;
    std::vector<SDrawChar> clipped;
    const f32 wrap = std::max(uiWidth - 2.0f * (kMargin + kPadding), 1.0f);
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        // The ink box of the text, wrapped at whitespace to the UI's width (y 0 is the first baseline).
        f32 minX, minY, maxX, maxY;
        // Stays at 1 until the last 500 ms; at an age of 2750 ms it is 250 / 500 = 0.5.
        const f32 alpha = static_cast<f32>(std::clamp((kShowMs - (nowMs - it->startMs)) / kFadeMs, 0.0, 1.0));
        const bool ink = strings && strings->MeasureText(&minX, &minY, &maxX, &maxY, it->text.c_str(), 1.0f, 1.0f,
                                                         0.0f, wrap, true);
        const f32 lineHeight = strings ? strings->LineHeight() : 0.0f;
        if (!ink) {
            // No font (or nothing but spaces): an empty box of one line keeps the notice visible.
            minX = 0.0f;
            maxX = 0.0f;
            minY = -lineHeight;
            maxY = 0.0f;
        }
        // Ink left of the origin (negative minX) widens the box: -2 to 100 gives 102 + 12 = 114,
        // capped at the UI's width less both margins.
        const f32 w = std::min(maxX - std::min(minX, 0.0f) + 2.0f * kPadding, std::max(uiWidth - 2.0f * kMargin, 0.0f));
        const f32 h = std::max(maxY - minY, 1.0f) + 2.0f * kPadding;
        const f32 top = bottom - h;
        const f32 box[4] = {0.0f, 0.0f, 0.0f, 0.7f * alpha};
        video->DrawQuad(nullptr, kMargin, top, w, h, box, nullptr);
        const f32 white[4] = {1.0f, 1.0f, 1.0f, alpha};
        // Moves the origin right by any left overhang and down from the box's top to the baseline:
        // top 400 with minY -12 gives y 418.
        const f32 x = kMargin + kPadding - std::min(minX, 0.0f), y = top + kPadding - minY;
        if (ink && maxX - std::min(minX, 0.0f) <= wrap) {
            Ui_DrawText(strings, video, x, y, it->text.c_str(), 1.0f, white, kTextAlign_Left, wrap);
        } else if (ink) {
            // A word wider than the UI (a long path) is cut at the box's edge: only glyphs whose ink ends
            // inside it are drawn.
            u32 n = 0;
            const SDrawChar* quads =
                strings->LayoutText(&n, x, y, it->text.c_str(), 1.0f, 1.0f, 0.0f, white, 0, kTextAlign_Left, wrap);
            // How far a font glyph's quad reaches past its ink on the right; other quads are
            // tested at their full width.
            const f32 inset = strings->FontHeader() ? strings->FontHeader()->padX * strings->FontHeader()->invGenScale : 0.0f;
            const f32 right = kMargin + w - kPadding;
            clipped.clear();
            for (u32 k = 0; quads && k < n; ++k) {
                const f32 inkRight = quads[k].x + quads[k].width - (quads[k].isFontGlyph ? inset : 0.0f);
                if (inkRight <= right) clipped.push_back(quads[k]);
            }
            if (!clipped.empty() && video->DrawChars) video->DrawChars(clipped.data(), static_cast<u32>(clipped.size()));
        }
        // The next older notice sits above this one. Those left without room are skipped for this
        // frame but stay queued.
        bottom = top - kGap;
        if (bottom <= 0.0f) break;
    }
}
