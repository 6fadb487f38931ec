// The About page's hidden tracks: embedded MIDI music played through the host mixer's synthesiser, and a
// full-screen visualiser while the menu is shown (track 1 scrolls its lyrics over a blue gradient, track 2
// flashes with the music's loudness).
#include <algorithm>
#include <cmath>

#include "audio/mixer.h"
#include "core/log.h"
#include "ui/font_cache.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// Channels 3, 4, 5, 8 and 10 (from 0) carry track 1's lead voices: muted, it plays as an accompaniment.
constexpr u64 kTrack1MutedChannels = 0x538;
constexpr u32 kMidiControlMuteMask = 0;

// The mixer runs these callbacks through withSource. The user pointer is unused except in
// ReadLevel, where it must point to an f32.
void MuteLeadVoices(CKorvaneAudioSource* source, void*) { source->Control(kMidiControlMuteMask, kTrack1MutedChannels); }
void MeterSource(CKorvaneAudioSource* source, void*) { source->SetMetered(true); }
void ReadLevel(CKorvaneAudioSource* source, void* out) { *static_cast<f32*>(out) = source->Level(); }

bool IsLineBreak(u16 c) { return c == 13 || c == 10; }

}  // namespace

// Pairs each line's text with the number of line feeds before it, so blank lines leave gaps in the
// index instead of entries. After the mark, "A", CR LF, CR LF, "B" gives {0, "A"} and {2, "B"}.
std::vector<std::pair<u32, std::wstring>> Ui_SplitLyrics(const u8* text, u32 bytes) {
    std::vector<std::pair<u32, std::wstring>> lines;
    // The text is UTF-16 little-endian; its first unit (the byte-order mark) is skipped and nothing is read
    // past its length.
    const u32 units = bytes / 2;
    auto unit = [text](u32 i) { return static_cast<u16>(text[2 * i] | (text[2 * i + 1] << 8)); };
    u32 feeds = 0;
    for (u32 i = 1; i < units;) {
        const u16 c = unit(i);
        if (c == 32 || c == 9 || IsLineBreak(c)) {
            // Counting just the line feeds makes a CR LF pair one line; a lone CR ends a line
            // without raising the index.
            feeds += c == 10;
            ++i;
            continue;
        }
        std::wstring line;
        // Characters beyond the limit are still consumed, so the tail of a long line does not turn
        // into a line of its own.
        for (; i < units && !IsLineBreak(unit(i)); ++i)
            if (line.size() < kUiTextBufferChars - 1) line.push_back(static_cast<wchar_t>(unit(i)));
        lines.emplace_back(feeds, std::move(line));
    }
    return lines;
}

void CKorvaneUIManager::PlayHiddenTrack(s32 track) {
    // Also empties lyricLines, to which the code below appends.
    StopHiddenTrack();
    trackKind = track;
    trackStartTime = lastFrameMs;
    lyricScale = 1.5f;
    SResTextHolder music;
    const u32 bytes = Res_LoadScrambledText(&music, track == 1 ? g_introBlobs.hiddenMusic1 : g_introBlobs.hiddenMusic2);
    if (bytes) {
        // The song plays on after this call, while the holder is local to it, so the mixer gets a
        // shared copy.
        auto data = std::make_shared<std::vector<u8>>(music.data, music.data + bytes);
        trackSoundId = g_uiMixer.playMidi(data, bytes);
        if (trackSoundId) g_uiMixer.withSource(trackSoundId, track == 1 ? MuteLeadVoices : MeterSource, nullptr);
    } else {
        Log_Print(kLog_Error, "Hidden track %d: its music did not load.\n", track);
    }
    if (track != 1) return;
    SResTextHolder lyrics;
    const u32 lyricBytes = Res_LoadScrambledText(&lyrics, g_introBlobs.hiddenLyrics1);
    if (!lyricBytes || !strings) return;
    for (auto& [index, text] : Ui_SplitLyrics(lyrics.data, lyricBytes)) {
        SLyricLine line;
        // Measured at the scale used for drawing. A line that cannot be measured is dropped, and
        // the others keep their index and so their place.
        if (!strings->MeasureText(&line.inkMinX, &line.inkMinY, &line.inkMaxX, &line.inkMaxY, text.c_str(), lyricScale,
                                  1.0f, 0.0f, 0.0f, false))
            continue;
        line.lineIndex = index;
        line.text = std::move(text);
        lyricLines.push_back(std::move(line));
    }
}

void CKorvaneUIManager::StopHiddenTrack() {
    if (trackKind == 0) return;
    if (trackSoundId != 0) {
        g_uiMixer.stopSound(trackSoundId);
        trackSoundId = 0;
    }
    trackKind = 0;
    lyricLines.clear();
}

void CKorvaneUIManager::DrawHiddenTrack(SPluginInterface* vid) {
    if (trackKind == 0 || portrait) return;
    const f64 f = lastFrameMs - trackStartTime;
    // Fade-in over 1500 ms, used as the alpha of background and lyrics: 0.5 after 750 ms.
    const f32 h = static_cast<f32>(std::min(f / 1500.0, 1.0));
    f32 top[4] = {0.0f, 0.0f, 1.0f, h}, bottom[4] = {0.0f, 0.0f, 0.6f, h};
    if (trackKind != 1) {
        std::fill(top, top + 3, 0.0f);
        std::fill(bottom, bottom + 3, 0.0f);
        if (f >= 1500.0) {
            f32 level = 0.0f;
            g_uiMixer.withSource(trackSoundId, ReadLevel, &level);
            // A level of 1/64 gives l = 0.5: top red 0.125, bottom channels random up to 0.5.
            // Silence gives top red 0.25 over black.
            const f32 l = std::min(std::fabs(level) * 32.0f, 1.0f);
            top[0] = (1.0f - l) * 0.25f;
            for (u32 c = 0; c < 3; ++c) bottom[c] = (Ui_Random() & 0xFF) / 255.0f * l;
        }
    }
    f32 W = 0.0f, H = 0.0f;
    if (vid->GetUISize) vid->GetUISize(&W, &H);
    if (vid->DrawQuad) vid->DrawQuad(nullptr, 0.0f, 0.0f, W, H, top, bottom);
    if (!lyricLines.empty() && strings) {
        static const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (vid->SetFontStyle) vid->SetFontStyle(0.4f, 0.75f, 2.0f, 1.2f, nullptr, black);
        const f32 u = lyricScale * strings->LineHeight();
        const f32 o = 40.0f * lyricScale;
        // The first line starts 48 units below the screen and rises 25 units a second: with H =
        // 480, y0 is 278 after 10 s.
        const f32 y0 = static_cast<f32>(std::max(H + 48.0 - 0.025 * f, -100000.0));
        const f32 colour[4] = {1.0f, 1.0f, 1.0f, h};
        for (const SLyricLine& line : lyricLines) {
            const f32 y = line.lineIndex * u + y0;
            // The margin o, 60 units at scale 1.5, keeps lines whose outline still reaches into
            // view; the rest skip layout.
            if (y - o > H || y + u + o < 0.0f) continue;
            u32 count = 0;
            // Centres the ink, not the advance: ink from -2 to 98 on a width of 640 is laid out at
            // x = 272 and covers 270 to 370.
            const SDrawChar* chars =
                strings->LayoutText(&count, W / 2 - (line.inkMaxX - line.inkMinX) / 2 - line.inkMinX, y - line.inkMinY,
                                    line.text.c_str(), lyricScale, 1.0f, 0.0f, colour, 0, 0, 0.0f);
            if (chars && count && vid->DrawChars) vid->DrawChars(chars, count);
        }
        Ui_SetFontStyle(vid, nullptr);
    }
    // Track 1 stays up after its music ends, so its lyrics can scroll on. This comes last because
    // stopping clears the state used above.
    if (trackKind == 2 && g_uiMixer.isSoundFinished(trackSoundId)) StopHiddenTrack();
}
