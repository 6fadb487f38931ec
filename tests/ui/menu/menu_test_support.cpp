/*
 * Backs the menu tests with captured log lines, default settings, and menu trees and string tables
 * built from text. The log sink is a plain function, so captured lines go to a list at file scope,
 * which every capture object reads.
 */
#include "tests/ui/menu/menu_test_support.h"

#include <cstring>
#include <cwchar>
#include <mutex>

#include "core/log.h"
#include "core/text.h"
#include "tests/common/test_paths.h"
#include "tests/ui/synthetic_font.h"

namespace menutest {

namespace {
std::mutex g_lock;
std::vector<std::string> g_lines;

void Keep(s32, const char* prefix, const char* text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(std::string(prefix) + text);
}
}  // namespace

// Captures must not overlap: a second one empties the shared list, and the first to end removes
// the sink for both.
CLogCapture::CLogCapture()
{
    g_lines.clear();
    Log_SetSink(Keep);
}

CLogCapture::~CLogCapture()
{
    Log_SetSink(nullptr);
}

const std::vector<std::string>& CLogCapture::Lines() const
{
    return g_lines;
}

size_t CLogCapture::Count(const std::string& text) const
{
    size_t n = 0;
    // A line adds at most one, however often it holds the text; an empty text matches every line.
    for (const std::string& line : g_lines) n += line.find(text) != std::string::npos;
    return n;
}

void ResetSettings()
{
    Cfg_ClearSettings(&g_settings);
    Cfg_InitDefaults(&g_settings);
    g_settings.RecentFiles.clear();
}

std::unique_ptr<CKorvaneMenuTree> TreeFrom(const std::string& json, CKorvaneStrings* strings)
{
    auto tree = std::make_unique<CKorvaneMenuTree>(strings);
    tree->LoadDefinition(json.data(), json.size(), strings);
    return tree;
}

std::unique_ptr<CKorvaneStrings> ShippedStrings(IGlyphSource* glyphs)
{
    std::string utf8;
    korvtest::ReadFileBytes(korvtest::SourcePath("app/win32/strings/strings_en.txt.in"), utf8);
    std::wstring units;
    Str_Utf8ToWString(units, utf8);
    const std::wstring dir = synthetic_font::ScratchDir(L"menu_strings");
    // The table is constructed from a file path, so the converted text goes through a scratch file
    // first.
    synthetic_font::WriteStrings(dir + L"strings_en.txt", units);
    return std::make_unique<CKorvaneStrings>((dir + L"strings_en.txt").c_str(), glyphs);
}

s32 FindByText(CKorvaneMenuTree& tree, const wchar_t* text)
{
    // Nodes without text are skipped, since wcscmp needs a non-null string.
    for (const CKorvaneMenuTree::SNode& n : tree.nodes)
        if (n.text && !std::wcscmp(n.text, text)) return n.index;
    return -1;
}

}  // namespace menutest
