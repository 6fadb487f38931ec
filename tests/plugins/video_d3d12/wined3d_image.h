#pragma once
// Which wined3d.dll the process has mapped, for the Direct3D 12 checks under Wine to print: Wine's d3d12
// runs on the vkd3d inside it, and the test set-up may give a patched copy (scripts/wined3d_fix.py). The
// mapped bytes tell, where a path cannot (Wine names the copy's path even when it maps its own builtin):
// Wine's builtin marker in the image's headers, and the descriptor-table jump the copy removes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace d3d12test {

inline std::string Wined3dImage() {
    // The patch site of the one Wine build the set-up patches (wine 8.0~repack-4): RVA of its 6-byte jump.
    constexpr DWORD kJumpRva = 0x1108CE;
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    std::string text = std::string("WINEDLLOVERRIDES=") + (overrides ? overrides : "(unset)") + "; ";
    HMODULE module = GetModuleHandleW(L"wined3d.dll");
    if (!module) return text + "wined3d.dll is not loaded (not Wine, or no d3d12 device yet)";
    wchar_t wide[MAX_PATH] = {};
    GetModuleFileNameW(module, wide, MAX_PATH);
    char path[MAX_PATH * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, sizeof(path), nullptr, nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const bool builtin = std::memcmp(base + 0x40, "Wine builtin DLL", 16) == 0;
    text += std::string("wined3d.dll mapped from ") + path + (builtin ? ", Wine's builtin image" : ", a native image");
    MEMORY_BASIC_INFORMATION info = {};
    const bool readable = nt->OptionalHeader.SizeOfImage > kJumpRva + 6 &&
                          VirtualQuery(base + kJumpRva, &info, sizeof(info)) == sizeof(info) &&
                          info.State == MEM_COMMIT && !(info.Protect & (PAGE_NOACCESS | PAGE_GUARD));
    const unsigned char* site = base + kJumpRva;
    if (readable && std::memcmp(site, "\x90\x90\x90\x90\x90\x90", 6) == 0) {
        text += ", descriptor-table jump removed (the patched copy)";
    } else if (readable && site[0] == 0x0F && site[1] == 0x85) {
        text += ", descriptor-table jump present (stock)";
    } else {
        text += ", not the Wine build the set-up patches";
    }
    return text;
}

inline void PrintWined3dImage() {
    std::printf("%s\n", Wined3dImage().c_str());
    std::fflush(stdout);
}

}  // namespace d3d12test
