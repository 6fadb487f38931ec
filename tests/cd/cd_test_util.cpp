/*
 * Supplies repeatable pattern data for disc files and captures what the code under test logs,
 * prompts and reads back. Log lines go through a plain function into one global list guarded by a
 * mutex, so a recorder object holds no lines itself. Constructing a recorder empties that list and
 * connects the sink, and destroying it disconnects the sink, so two recorders must not overlap.
 */
#include "tests/cd/cd_test_util.h"

#include <cstring>
#include <mutex>

#include "core/log.h"
#include "tests/common/test_paths.h"

namespace cdtest {

namespace {
std::mutex g_logMutex;
std::vector<std::string> g_lines;
void Sink(s32, const char* prefix, const char* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_lines.push_back(std::string(prefix) + text);
}
}  // namespace

// The arithmetic is unsigned, so size must be at least 3000 for the zero tail to exist. With size
// 23520, bytes 2000 to 20519 carry the pattern.
u8 PatternByte(u64 i, u64 size, u32 seed) {
    if (i < 2000 || i >= size - 3000) return 0;
    return u8(((i * 2654435761ull + u64(seed) * 40503ull) >> 16) & 0xFF);
}

std::string PatternBytes(u64 size, u32 seed) {
    std::string out(size_t(size), '\0');
    for (u64 i = 0; i < size; ++i) out[size_t(i)] = char(PatternByte(i, size, seed));
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) { return korvtest::WriteFileBytes(path, bytes); }

// Widens byte by byte without decoding, so it suits ASCII paths only.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

CLogRecorder::CLogRecorder() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_lines.clear();
    Log_SetSink(Sink);
}

CLogRecorder::~CLogRecorder() { Log_SetSink(nullptr); }

bool CLogRecorder::Contains(const std::string& text) const { return Count(text) > 0; }

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t CLogRecorder::Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    size_t n = 0;
    for (const std::string& l : g_lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

std::string CLogRecorder::All() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::string out;
    for (const std::string& l : g_lines) out += l;
    return out;
}

// Needs an earlier OpenPrompt, which stores textFn and user.
std::wstring CFakeUi::PromptText() const {
    wchar_t text[kPromptTextChars];
    textFn(text, kPromptTextChars, user);
    return text;
}

bool CFakeUi::HasNote(const std::wstring& prefix) const {
    for (const std::wstring& n : notes)
        if (n.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void ReadAll(CKorvaneCDImageBase& image, u32 count, std::vector<u8>& data, std::vector<u8>& sub) {
    data.assign(size_t(count) * kDiscSectorBytes, 0);
    sub.assign(size_t(count) * kDiscSubchannelBytes, 0);
    for (u32 a = 0; a < count; ++a) {
        image.SeekSector(a);
        std::memcpy(&data[size_t(a) * kDiscSectorBytes], image.GetSectorData(), kDiscSectorBytes);
        const u8* s = image.GetSubchannelData();
        // Without a subchannel block the sector's 96 bytes keep the zeros assigned above.
        if (s) std::memcpy(&sub[size_t(a) * kDiscSubchannelBytes], s, kDiscSubchannelBytes);
    }
}

}  // namespace cdtest
