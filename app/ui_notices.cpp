// The program's on-screen notices.
#include "app/ui_notices.h"

#include <algorithm>
#include <vector>

#include "app/app_strings.h"
#include "plugins/common/plugin_api.h"

void CUiNotices::Add(const std::wstring& text, f64 nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notices.push_back({text, nowMs});
    while (m_notices.size() > kMaxShown) m_notices.pop_front();
}

void CUiNotices::ExpireLocked(f64 nowMs) {
    while (!m_notices.empty() && nowMs - m_notices.front().startMs >= kShowMs) m_notices.pop_front();
}

size_t CUiNotices::Live(f64 nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    ExpireLocked(nowMs);
    return m_notices.size();
}

void CUiNotices::Draw(const CKorvaneStrings* strings, SPluginInterface* video, f64 nowMs, f32 uiWidth,
                      f32 uiHeight) {
    std::vector<SNotice> shown;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ExpireLocked(nowMs);
        shown.assign(m_notices.begin(), m_notices.end());
    }
    if (shown.empty() || !strings || !video || !video->DrawQuad) return;
    f32 bottom = uiHeight - kMargin;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        f32 minX, minY, maxX, maxY;
        if (!strings->MeasureText(&minX, &minY, &maxX, &maxY, it->text.c_str(), 1.0f)) continue;
        const f32 alpha = static_cast<f32>(std::clamp((kShowMs - (nowMs - it->startMs)) / kFadeMs, 0.0, 1.0));
        const f32 w = std::min(maxX - minX + 2.0f * kPadding, std::max(uiWidth - 2.0f * kMargin, 0.0f));
        const f32 h = maxY - minY + 2.0f * kPadding;
        const f32 top = bottom - h;
        const f32 box[4] = {0.0f, 0.0f, 0.0f, 0.7f * alpha};
        video->DrawQuad(nullptr, kMargin, top, w, h, box, nullptr);
        const f32 white[4] = {1.0f, 1.0f, 1.0f, alpha};
        // A text wider than the UI is cut at the box's edge.
        Ui_DrawText(strings, video, kMargin + kPadding - minX, top + kPadding - minY, it->text.c_str(), 1.0f, white,
                    std::max(w - 2.0f * kPadding, 1.0f));
        bottom = top - kGap;
        if (bottom <= 0.0f) break;
    }
}
