#include "plugin_test_support.h"

#include <zlib.h>

#include <mutex>

#include "app/config/config.h"
#include "core/log.h"

namespace plugtest {

namespace {

// Guards s_lines, because the sink runs on whichever thread logs. The list is shared by all
// captures, so use one at a time.
std::mutex s_lock;
std::vector<SLogLine> s_lines;

void Sink(s32 level, const char*, const char* text) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.push_back({level, text});
}

void PutBe32(std::string& out, u32 v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// Appends one PNG chunk. The length counts the data alone, while the CRC covers the type and the
// data; an empty IEND thus has length 0 but still a CRC.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBe32(out, static_cast<u32>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutBe32(out, static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

CLogCapture::CLogCapture() {
    Clear();
    Log_SetSink(Sink);
}

CLogCapture::~CLogCapture() {
    Log_SetSink(nullptr);
}

std::vector<SLogLine> CLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_lines;
}

// Matches the whole text, including the final newline.
bool CLogCapture::Has(s32 level, const std::string& text) const {
    for (const SLogLine& l : Lines())
        if (l.level == level && l.text == text) return true;
    return false;
}

void CLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.clear();
}

void FreshConfig(bool perTitle) {
    ReleaseConfig();
    g_currentConfig = new CKorvaneConfig();
    g_currentConfig->CreateDocument();
    g_currentConfig->perTitle = perTitle;
}

void ReleaseConfig() {
    delete g_currentConfig;
    g_currentConfig = nullptr;
}

// Answers "<missing>" for an absent configuration, document or key, and also for a value that is
// not a string.
std::string ConfigString(const char* key) {
    if (g_currentConfig == nullptr || g_currentConfig->document == nullptr ||
        g_currentConfig->document->root == nullptr)
        return "<missing>";
    const CfgJsonValue& root = *g_currentConfig->document->root;
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || !it->value.IsString()) return "<missing>";
    return it->value.GetString();
}

// Each row is a filter byte plus four bytes per pixel, so a 2x2 image has 2 * (1 + 8) = 18 raw
// bytes.
std::string MakePng(u32 w, u32 h) {
    std::string raw;
    for (u32 y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (u32 x = 0; x < w; ++x) {
            raw.push_back(static_cast<char>(x));
            raw.push_back(static_cast<char>(y));
            raw.push_back(0x40);
            raw.push_back(static_cast<char>(0xFF));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    // compressBound gave the worst case; compress has since stored the real size.
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBe32(header, w);
    PutBe32(header, h);
    // The length is explicit because the text contains zero bytes, which would otherwise end it
    // early.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

const SStandInControl* ControlOf(SLoadedPlugin* plugin) {
    if (plugin == nullptr || plugin->record.GetExtension == nullptr) return nullptr;
    return static_cast<const SStandInControl*>(plugin->record.GetExtension(KORV_EXT_STANDIN_CONTROL, 0));
}

// Keeps only the low byte of each character, so it suits ASCII names.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace plugtest
