// Module settings (shown in the menu, kept in the configuration) and module resources
// (textures and sounds released with their module).
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/log.h"
#include "script/vm.h"

// Records what modules register with the host: settings for the menu, and textures and sounds to
// release. Each registering call resolves the module handle and logs and refuses an unknown one.
// Categories are numbered per module, while settings share one list across the VM, whose index the
// Vm_ScriptSetting functions take. A generation counter tells readers that the list has changed.
s32 CKorvaneVM::RegisterModuleSettingCategory(u32 moduleHandle, const char* name)
{
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to RegisterModuleSettingCat: %08X\n", moduleHandle);
        return -1;
    }
    m->settingCategories.push_back(name ? name : "");
    return s32(m->settingCategories.size() - 1);
}

s32 CKorvaneVM::RegisterModuleSetting(u32 moduleHandle, s32 category, const char* name, s32 type,
                                      const s32* defaultValue, const s32* minValue, const s32* maxValue, const s32* step)
{
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to RegisterModuleSetting: %08X\n", moduleHandle);
        return -1;
    }
    // The label is built from the category's text: an index the module never registered has none.
    if (category < 0 || size_t(category) >= m->settingCategories.size()) {
        Log_Print(kLog_Error, "Bad setting category provided to RegisterModuleSetting: %i\n", category);
        return -1;
    }
    SVmModuleSetting s;
    s.name = name ? name : "";
    s.type = type;
    // A raw pointer, valid only while the module stays loaded.
    s.module = m;
    s.category = category;
    // Pointers that are null leave the field as SVmModuleSetting initialises it. Values are stored
    // as u32 bits and read back as s32, so -1 survives as 0xFFFFFFFF.
    if (defaultValue) s.value = s.defaultValue = u32(*defaultValue);
    if (minValue) s.minValue = u32(*minValue);
    if (maxValue) s.maxValue = u32(*maxValue);
    if (step) s.step = u32(*step);
    // Category "Video" and name "Scale" give the label "Video - Scale".
    s.label = m->settingCategories[size_t(category)] + " - " + s.name;
    settings.push_back(std::move(s));
    // Bumped after the push, so the new generation stands for a list that already has the entry.
    Vm_BumpSettingsGeneration();
    return s32(settings.size() - 1);
}

// The texture flag selects the type the pointer is cast to, with no check, so it has to match the
// real object.
bool CKorvaneVM::AddModuleTextureResource(u32 moduleHandle, void* resource, bool texture)
{
    if (!resource) return false;
    SKorvLockGuard guard(&moduleLock);
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to AddModuleTextureResource: %08X\n", moduleHandle);
        return false;
    }
    auto add = [&](auto& list, auto* item) {
        // UnloadModule releases each listed item once; a second entry for the same object would
        // release it twice.
        if (std::find(list.begin(), list.end(), item) != list.end()) {
            Log_Print(kLog_Error,
                      "AddModuleTextureResource tried to add a duplicate resource under the provided module: %08X\n",
                      moduleHandle);
            return false;
        }
        list.push_back(item);
        return true;
    };
    return texture ? add(m->textures, static_cast<SGfxTexture*>(resource))
                   : add(m->sounds, static_cast<SVmSound*>(resource));
}

// Releases the resource only if the module lists it, then removes the entry so that unloading does
// not release it again. The flag has to be the one used when it was added.
void CKorvaneVM::FreeModuleTextureResource(u32 moduleHandle, void* resource, bool texture)
{
    if (!resource) return;
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to FreeModuleTextureResource: %08X\n", moduleHandle);
        return;
    }
    auto notFound = [&] {
        Log_Print(kLog_Error,
                  "FreeModuleResource failed to find the provided resource under the provided module: %08X\n",
                  moduleHandle);
    };
    if (texture) {
        auto it = std::find(m->textures.begin(), m->textures.end(), static_cast<SGfxTexture*>(resource));
        if (it == m->textures.end()) return notFound();
        if (g_vmShellHooks.releaseTexture) g_vmShellHooks.releaseTexture(*it);
        m->textures.erase(it);
    } else {
        auto it = std::find(m->sounds.begin(), m->sounds.end(), static_cast<SVmSound*>(resource));
        if (it == m->sounds.end()) return notFound();
        delete *it;
        m->sounds.erase(it);
    }
}

namespace {
// Registered from guest code, read by the menu on the main thread.
std::atomic<u64> s_settingsGeneration{1};
}  // namespace

void Vm_BumpSettingsGeneration() { ++s_settingsGeneration; }

u64 Vm_ScriptSettingsGeneration() { return s_settingsGeneration; }

u32 Vm_ScriptSettingCount() { return g_korvaneVM ? u32(g_korvaneVM->settings.size()) : 0; }

// The pointer refers to the string inside the setting; it is valid until the settings list is
// changed or cleared.
const char* Vm_ScriptSettingLabel(u32 index)
{
    return g_korvaneVM && index < g_korvaneVM->settings.size() ? g_korvaneVM->settings[index].label.c_str() : "";
}

// Points straight at the stored value, so a write through it changes the setting. Adding a setting
// can move the list, so fetch it again instead of keeping it.
s32* Vm_ScriptSettingValue(u32 index)
{
    if (!g_korvaneVM || index >= g_korvaneVM->settings.size()) return nullptr;
    return reinterpret_cast<s32*>(&g_korvaneVM->settings[index].value);
}
