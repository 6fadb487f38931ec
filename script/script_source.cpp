#include "script/script_source.h"

#include <cstring>

#include "core/util.h"

namespace {

constexpr char kModuleMarker[] = "//__KORVANE_SCRIPT_MODULE__";
constexpr char kMachineMarker[] = "//__KORVANE_META_MACHINE__";
constexpr size_t kMaxMachineName = 4095;

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsIdent(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (u8(c) >= 0x80); }

size_t SkipSpace(const char* text, size_t bytes, size_t at)
{
    while (at < bytes && IsSpace(text[at])) ++at;
    return at;
}

bool StartsWith(const char* text, size_t bytes, size_t at, const char* marker)
{
    const size_t n = std::strlen(marker);
    return at + n <= bytes && std::memcmp(text + at, marker, n) == 0;
}

}  // namespace

SScriptMarkers Scc_ReadMarkers(const char* text, size_t bytes)
{
    SScriptMarkers m;
    size_t at = SkipSpace(text, bytes, 0);
    if (!StartsWith(text, bytes, at, kModuleMarker)) return m;
    m.module = true;
    at = SkipSpace(text, bytes, at + sizeof(kModuleMarker) - 1);
    if (!StartsWith(text, bytes, at, kMachineMarker)) return m;
    at = SkipSpace(text, bytes, at + sizeof(kMachineMarker) - 1);
    size_t end = at;
    if (at < bytes && text[at] == '"') {
        end = ++at;
        while (end < bytes && text[end] != '"') ++end;
    } else {
        while (end < bytes && !IsSpace(text[end])) ++end;
    }
    if (end - at > kMaxMachineName) end = at + kMaxMachineName;
    m.machineBound = true;
    m.machine.assign(text + at, end - at);
    m.machineTag = Util_Fnv1a64(m.machine.data(), m.machine.size());
    m.kindFlags = 2;
    return m;
}

bool Scc_RewriteRawStrings(const std::string& in, std::string& out, s32& errorLine, std::string& error)
{
    out.clear();
    out.reserve(in.size() + 64);
    s32 line = 1;
    const size_t n = in.size();
    size_t i = 0;
    auto fail = [&](s32 at, const char* message) {
        errorLine = at;
        error = message;
        return false;
    };
    while (i < n) {
        const char c = in[i];
        // Comments, ordinary strings and character constants pass through untouched.
        if (c == '/' && i + 1 < n && in[i + 1] == '/') {
            while (i < n && in[i] != '\n') out += in[i++];
            continue;
        }
        if (c == '/' && i + 1 < n && in[i + 1] == '*') {
            out += "/*";
            i += 2;
            while (i < n && !(in[i] == '*' && i + 1 < n && in[i + 1] == '/')) {
                if (in[i] == '\n') ++line;
                out += in[i++];
            }
            if (i < n) {
                out += "*/";
                i += 2;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            out += in[i++];
            while (i < n && in[i] != c && in[i] != '\n') {
                if (in[i] == '\\' && i + 1 < n) {
                    if (in[i + 1] == '\n') ++line;
                    out += in[i++];
                }
                out += in[i++];
            }
            if (i < n && in[i] == c) out += in[i++];
            continue;
        }
        if (c == '\n') ++line;
        const bool wide = c == 'L' && i + 1 < n && in[i + 1] == 'R';
        const bool tokenStart = i == 0 || !IsIdent(in[i - 1]);
        if (tokenStart && (c == 'R' || wide)) {
            const size_t q = i + (wide ? 2 : 1);
            if (q < n && in[q] == '"') {
                if (q + 1 >= n || in[q + 1] != '(') return fail(line, "stray 'R' in program");
                const s32 startLine = line;
                const char* open = wide ? "L\"" : "\"";
                out += open;
                size_t k = q + 2;
                for (;; ++k) {
                    if (k >= n) return fail(startLine, "unterminated raw string");
                    const char r = in[k];
                    if (r == ')' && k + 1 < n && in[k + 1] == '"') break;
                    if (r == '\r') continue;
                    if (r == '\n') {
                        ++line;
                        out += "\\n\"\n";
                        out += open;
                    } else if (r == '\\' || r == '"') {
                        out += '\\';
                        out += r;
                    } else if (r == '?') {
                        out += "\\?";
                    } else {
                        out += r;
                    }
                }
                out += '"';
                i = k + 2;
                continue;
            }
        }
        // An identifier is copied whole, so an R inside one never starts a literal.
        if (IsIdent(c)) {
            while (i < n && IsIdent(in[i])) out += in[i++];
            continue;
        }
        out += in[i++];
    }
    return true;
}
