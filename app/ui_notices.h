#pragma once
// The program's on-screen notices (saved and loaded states, screenshots, movies): each shown for three
// seconds, fading out over its last half second, at most four at a time stacked up from the bottom-left
// corner of the UI, the newest lowest. Notices may be added from any thread; drawing is the main thread's.
#include <deque>
#include <mutex>
#include <string>

#include "core/types.h"

class CKorvaneStrings;
struct SPluginInterface;

class CUiNotices {
public:
    static constexpr f64 kShowMs = 3000.0;
    static constexpr f64 kFadeMs = 500.0;
    static constexpr u32 kMaxShown = 4;
    static constexpr f32 kMargin = 16.0f, kPadding = 6.0f, kGap = 4.0f;

    void Add(const std::wstring& text, f64 nowMs);
    // Notices still shown at nowMs (expired ones are dropped).
    size_t Live(f64 nowMs);
    // Draws the live notices between the video plug-in's BeginOverlay and EndOverlay: a dark box with the text.
    void Draw(CKorvaneStrings* strings, SPluginInterface* video, f64 nowMs, f32 uiWidth, f32 uiHeight);

private:
    struct SNotice {
        std::wstring text;
        f64 startMs;
    };
    void ExpireLocked(f64 nowMs);
    std::mutex m_lock;
    std::deque<SNotice> m_notices;
};
