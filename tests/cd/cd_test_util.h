#pragma once
// Fixtures shared by the CD unit's tests: pattern data files, a log recorder and a
// recording UI.
#include <memory>
#include <string>
#include <vector>

#include "cd/disc_image.h"
#include "cd/ui_iface.h"
#include "core/types.h"

namespace cdtest {

// The byte at offset i of a pattern file of the given size and seed; the first 2000 and
// the last 3000 bytes are zero (tests/cd/tools/disc_hash_ref.py builds the same bytes).
u8 PatternByte(u64 i, u64 size, u32 seed);
std::string PatternBytes(u64 size, u32 seed);
bool WriteFile(const std::string& path, const std::string& bytes);
std::wstring Wide(const std::string& path);

// Records every log line while alive.
class CLogRecorder {
public:
    CLogRecorder();
    ~CLogRecorder();
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
    std::string All() const;
};

// A UI that records notifications and keeps the prompt callbacks.
class CFakeUi final : public IDiscUiManager {
public:
    void Notify(const wchar_t* text) override { notes.push_back(text); }
    std::wstring GetString(const char* key) override { return std::wstring(key, key + std::char_traits<char>::length(key)); }
    void OpenPrompt(PromptTextFn t, PromptInputFn i, void* u, s32 h) override {
        textFn = t;
        inputFn = i;
        user = u;
        hint = h;
        open = true;
    }
    void DismissPrompt() override { open = false; }
    std::wstring PromptText() const;
    bool HasNote(const std::wstring& prefix) const;

    std::vector<std::wstring> notes;
    PromptTextFn textFn = nullptr;
    PromptInputFn inputFn = nullptr;
    void* user = nullptr;
    s32 hint = 0;
    bool open = false;
};

// Reads every sector and subchannel block of an image from address 0 to count - 1.
void ReadAll(CKorvaneCDImageBase& image, u32 count, std::vector<u8>& data, std::vector<u8>& sub);

}  // namespace cdtest
