// Shader text for the video plug-ins: comments removed and "#include" directives expanded from
// files beside the including file, in one pass over the bytes. Effect packs come from anywhere, so
// include names stay inside the effect folder and the whole expansion has a bounded size.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/plugin_host/host_services.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"

namespace {

constexpr size_t kIncludeNameMax = 4095;  // bytes of an include name

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The identity of a file for the cycle check: one separator style, no case (the path itself has
// no "." or ".." segments left).
std::wstring FileKey(const std::wstring& path) {
    std::wstring key(path);
    for (wchar_t& c : key) {
        if (c == L'/') c = L'\\';
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return key;
}

bool ReadWholeFile(const std::wstring& path, std::string* text) {
    const u64 size = File_GetSize(path.c_str());
    if (size == 0) return File_Exists(path.c_str());  // an empty file expands to nothing
    if (size > 0x10000000ull) return false;
    text->resize(static_cast<size_t>(size));
    return File_ReadAll(&(*text)[0], size, path.c_str()) == size;
}

class CIncludeExpander {
public:
    explicit CIncludeExpander(const std::wstring& root) : m_root(root) {}

    std::string out;
    bool tooLarge = false;  // a bound was passed: the text is refused

    void Expand(const char* source, size_t length, const std::wstring& directory, u32 depth) {
        bool inComment = false;
        size_t i = 0;
        while (i < length && !tooLarge) {
            const char c = source[i];
            const char next = i + 1 < length ? source[i + 1] : 0;
            if (inComment) {
                if (c == '*' && next == '/') {
                    inComment = false;
                    i += 2;
                } else {
                    ++i;
                }
                continue;
            }
            if (c == '/' && next == '/') {
                while (i < length && source[i] != '\n') ++i;
                continue;
            }
            if (c == '/' && next == '*') {
                inComment = true;
                i += 2;
                continue;
            }
            if (c == '#' && length - i > 8 && std::memcmp(source + i + 1, "include", 7) == 0 &&
                IsSpace(source[i + 8])) {
                i = Directive(source, length, i + 8, directory, depth);
                continue;
            }
            if (out.size() >= kShaderExpandedMax) {
                Log_Print(kLogLevel_Error, "Shader text refused: its includes expand to more than %u bytes\n",
                          kShaderExpandedMax);
                tooLarge = true;
                break;
            }
            out.push_back(c);
            ++i;
        }
    }

private:
    const std::wstring m_root;         // includes stay inside this folder
    std::vector<std::wstring> m_open;  // files being expanded, outermost first
    u32 m_filesRead = 0;

    // Reads the name after "#include" and its whitespace; answers the position after the directive.
    size_t Directive(const char* source, size_t length, size_t i, const std::wstring& directory, u32 depth) {
        while (i < length && IsSpace(source[i])) ++i;
        size_t start, end;
        if (i < length && source[i] == '"') {
            start = ++i;
            while (i < length && source[i] != '"') ++i;
            end = i;
        } else {
            start = i;
            while (i < length && !IsSpace(source[i])) ++i;
            end = i;
        }
        if (i < length) ++i;  // the closing quote or the whitespace that ended the name
        const std::string name(source + start, end - start);
        if (name.size() > kIncludeNameMax) {
            Log_Print(kLogLevel_Error, "Shader include name too long (%u bytes)\n", static_cast<u32>(name.size()));
            return i;
        }
        Include(name, directory, depth);
        return i;
    }

    void Include(const std::string& name, const std::wstring& directory, u32 depth) {
        if (depth >= kShaderIncludeDepthMax) {
            Log_Print(kLogLevel_Error, "Shader includes nested too deeply at: %s\n", name.c_str());
            return;
        }
        std::wstring path;
        if (!name.empty() && !Fx_ResolvePath(&path, m_root, directory, name.c_str())) {
            Log_Print(kLogLevel_Error, "Shader include leaves the effect folder: %s\n", name.c_str());
            return;
        }
        const std::wstring key = FileKey(path);
        if (std::find(m_open.begin(), m_open.end(), key) != m_open.end()) {
            Log_Print(kLogLevel_Error, "Shader include cycle at: %s\n", name.c_str());
            return;
        }
        // Without a cycle a file can still be reached along many paths (three includes of a file that
        // includes three of another, and so on): the number of files read is bounded as well.
        if (++m_filesRead > kShaderIncludeFilesMax) {
            Log_Print(kLogLevel_Error, "Shader text refused: it includes more than %u files, at: %s\n",
                      kShaderIncludeFilesMax, name.c_str());
            tooLarge = true;
            return;
        }
        std::string text;
        if (name.empty() || !ReadWholeFile(path, &text)) {
            Log_Print(kLogLevel_Error, "Failed to open shader include: %s\n", name.c_str());
            return;
        }
        const size_t cut = path.find_last_of(L"/\\");
        const std::wstring inner = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
        m_open.push_back(key);
        Expand(text.data(), text.size(), inner, depth + 1);
        m_open.pop_back();
    }
};

}  // namespace

std::string Shader_ExpandIncludes(const char* source, const std::wstring& directory,
                                  const std::wstring& rootDirectory) {
    CIncludeExpander expander(rootDirectory.empty() ? directory : rootDirectory);
    expander.out.reserve(64);
    expander.Expand(source, std::strlen(source), directory, 0);
    if (expander.tooLarge) return std::string();
    return std::move(expander.out);
}
