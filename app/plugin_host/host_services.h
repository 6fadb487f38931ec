#pragma once
// The host services table handed to every plug-in, and the services of the shell that the rest
// of the program calls directly (shared named values, recent files, UI scale, text input).
//
// The table is built from one process-wide template. Entries that belong to parts not linked
// into a program (host audio, netplay, debugger, script host) hold defaults that answer "absent";
// those parts put their own functions into the template at start-up, before the loader is made.
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

// The template the loader copies; writable until the loader exists.
SPluginHostServices* HostServices_Template();
// Copies the template into a loader's table.
void HostServices_Fill(SPluginHostServices* table);

// Shader text with comments removed and "#include" directives expanded; the directory has its
// trailing separator. Include names resolve against the including file's folder and may not leave
// rootDirectory (empty: the directory itself). Includes nest at most kShaderIncludeDepthMax deep, a
// file already being expanded is not entered again (whatever spelling names it), and names are at
// most 4095 bytes; those includes are left out with a logged reason. A text whose expansion reads
// more than kShaderIncludeFilesMax files or grows past kShaderExpandedMax bytes is refused whole
// (answered empty).
constexpr u32 kShaderIncludeDepthMax = 16;
constexpr u32 kShaderIncludeFilesMax = 1024;
constexpr u32 kShaderExpandedMax = 16u << 20;
std::string Shader_ExpandIncludes(const char* source, const std::wstring& directory,
                                  const std::wstring& rootDirectory = std::wstring());

// Named values shared between script modules and plug-ins.
void App_SetSharedValue(const std::string& name, const void* data, s32 bytes);
void App_GetSharedValueBytes(void* out, const std::string& name, u32 bytes);
void App_ClearSharedValues();

// Recent files: the path moves to the end; at most 50 entries.
constexpr u32 kRecentFilesMax = 50;
void App_AddRecentFile(const wchar_t* path);

// Labels of the four buttons script modules define ("!STR_" labels are looked up in the string
// table), and what happens when the set of modules changes.
constexpr u32 kModuleButtons = 4;
void App_SetModuleButton(u32 index, const wchar_t* label);
u32 App_GetModuleButtonCount();
const wchar_t* App_GetModuleButtonLabel(u32 index);
// The input bindings a script button produces while it is pressed (emptied with the labels).
void App_SetModuleButtonBindings(u32 index, const SInputBinding* bindings, u32 count);
const std::vector<SInputBinding>& App_GetModuleButtonBindings(u32 index);
void App_NotifyModulesChanged();

// Factor x UIScale.
f32 App_GetUiScale();

// Logging helpers for the rest of the program (4096 bytes, cut).
void App_LogPrintf(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void App_LogVerbose(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The entries implemented here, exposed for the program's own callers and the tests.
SHostBuffer* Plugin_GetPathDirectory(SHostBuffer* out, const wchar_t* path);
SHostBuffer* Plugin_GetPathFileName(SHostBuffer* out, const wchar_t* path);
SHostBuffer* Plugin_GetPathWithoutExtension(SHostBuffer* out, const wchar_t* path);
SHostBuffer* Plugin_LoadShaderSource(SHostBuffer* out, const char* source, const std::wstring& directory);
u8* Plugin_DecodePng(s32* width, s32* height, const void* png, s32 bytes);
void Plugin_FreeMemory(void* p);
u64 Plugin_HashFnv1a64(const u8* data, u64 bytes);
void Plugin_GetDisplayRequest(SDisplayRequest* out);
void Plugin_GetSharedValue(void* out, const std::string& name, s32 type);
void Plugin_QueueTextInput(const char* utf8, u32 count);
bool Plugin_IsMouseInputEnabled();
void Plugin_GetMouseParams(f32* sensitivity, f32* threshold);
u32 Plugin_ParseNumberUtf8(const char* text);
u32 Plugin_ParseNumberWide(const std::wstring& text);

// Live plug-in debug servers (the count decides when Windows Sockets is started and cleaned up).
s32 HostServices_DebugServerCount();
