/*
 * Reads the markers in one forward pass over the text, skipping blanks and line breaks before each
 * part; the first marker that is absent ends the scan with the fields set so far.
 */
#include "script/script_source.h"

#include <cstring>

#include "core/util.h"

namespace {

constexpr char kModuleMarker[] = "//__KORVANE_SCRIPT_MODULE__";
constexpr char kMachineMarker[] = "//__KORVANE_META_MACHINE__";
constexpr size_t kMaxMachineName = 4095;

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

size_t SkipSpace(const char* text, size_t bytes, size_t at)
{
    while (at < bytes && IsSpace(text[at])) ++at;
    return at;
}

bool StartsWith(const char* text, size_t bytes, size_t at, const char* marker)
{
    // Checking the length first keeps memcmp from reading past the end of a short text.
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
    // Quotes let a name hold blanks: "AB CD" is kept whole, but unquoted it ends at AB. Without a
    // closing quote the name runs to the end of the text.
    if (at < bytes && text[at] == '"') {
        end = ++at;
        while (end < bytes && text[end] != '"') ++end;
    } else {
        while (end < bytes && !IsSpace(text[end])) ++end;
    }
    // Cut before hashing, so names sharing their first 4095 bytes get the same tag.
    if (end - at > kMaxMachineName) end = at + kMaxMachineName;
    m.machineBound = true;
    m.machine.assign(text + at, end - at);
    m.machineTag = Util_Fnv1a64(m.machine.data(), m.machine.size());
    m.kindFlags = 2;
    return m;
}
