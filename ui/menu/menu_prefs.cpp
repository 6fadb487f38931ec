// The settings that the menu's preference items edit: one descriptor for each setting whose description
// names a preference, registered by that name with the description's range, step and labels. The step and
// describe callbacks read the field, the step and the limits from the descriptor.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <iterator>

#include "app/config/settings.h"
#include "app/config/settings_desc.h"
#include "ui/menu/menu_prefs.h"
#include "ui/strings.h"

using SPref = CKorvaneMenuTree::SPref;
using SNode = CKorvaneMenuTree::SNode;

void Menu_WrapInt(s32* field, s32 delta, s32 lo, s32 hi)
{
    // Widened, so that a hand-edited value near the s32 limits cannot overflow.
    const s64 v = static_cast<s64>(*field) + delta;
    if (v < lo) *field = hi;
    else if (v > hi) *field = lo;
    else *field = static_cast<s32>(v);
}

void Menu_WrapFloat(f32* field, f32 delta, f32 lo, f32 hi)
{
    const f32 v = *field + delta;
    if (v < lo) *field = hi;
    else if (v > hi) *field = lo;
    else *field = v;
}

u32 Menu_PrefDevice(const SNode* node)
{
    return node ? Menu_PrefDeviceIndex(node->inheritedContext) : 0;
}

u32 Menu_PrefDeviceIndex(s32 index)
{
    // The device directory's index reaches its items; anything else edits device 0. An index past the
    // last record would write beyond the settings, so it edits device 0 too.
    if (index <= 0 || index >= static_cast<s32>(kCfgInputDevices)) return 0;
    return static_cast<u32>(index);
}

static void DescribeNumber(wchar_t* out, s32 value)
{
    std::swprintf(out, kMenuValueTextUnits, L"%i", value);
}

static void DescribeFloat(wchar_t* out, f32 value)
{
    std::swprintf(out, kMenuValueTextUnits, L"%.02f", static_cast<double>(value));
}

static void DescribeLabel(wchar_t* out, const SPref* pref, s32 value, s32 hi, CKorvaneStrings* strings)
{
    // A value outside the label table (a hand-edited configuration) is shown as its number instead of
    // reading past the table.
    if (!pref || !pref->labels || value < 0 || value > hi) {
        DescribeNumber(out, value);
        return;
    }
    const wchar_t* key = pref->labels[value];
    const wchar_t* text = strings ? strings->GetString(key, true) : key;
    if (!text) text = key;
    const size_t n = std::min(std::wcslen(text), static_cast<size_t>(kMenuValueTextUnits - 1));
    std::wmemcpy(out, text, n);
    out[n] = 0;
}

namespace {

// The field a preference edits: for a per-device preference, the one of the device the item's directory names.
template <typename T>
T* PrefField(const SPref* pref, const SNode* node)
{
    u8* field = static_cast<u8*>(pref->setting);
    if (pref->deviceStride) field += static_cast<size_t>(Menu_PrefDevice(node)) * static_cast<size_t>(pref->deviceStride);
    return reinterpret_cast<T*>(field);
}

void IntIncrement(const SPref* pref, const SNode* node)
{
    Menu_WrapInt(PrefField<s32>(pref, node), pref->intStep, pref->intMin, pref->intMax);
}
void IntDecrement(const SPref* pref, const SNode* node)
{
    Menu_WrapInt(PrefField<s32>(pref, node), -pref->intStep, pref->intMin, pref->intMax);
}
void IntDescribeNumber(wchar_t* out, const SPref* pref, const SNode* node, CKorvaneStrings*)
{
    DescribeNumber(out, *PrefField<s32>(pref, node));
}
void IntDescribeLabel(wchar_t* out, const SPref* pref, const SNode* node, CKorvaneStrings* strings)
{
    DescribeLabel(out, pref, *PrefField<s32>(pref, node), pref->intMax, strings);
}
void FloatIncrement(const SPref* pref, const SNode* node)
{
    Menu_WrapFloat(PrefField<f32>(pref, node), pref->floatStep, pref->floatMin, pref->floatMax);
}
void FloatDecrement(const SPref* pref, const SNode* node)
{
    Menu_WrapFloat(PrefField<f32>(pref, node), -pref->floatStep, pref->floatMin, pref->floatMax);
}
void FloatDescribe(wchar_t* out, const SPref* pref, const SNode* node, CKorvaneStrings*)
{
    DescribeFloat(out, *PrefField<f32>(pref, node));
}

}  // namespace

SPref Menu_FillPref(CKorvaneMenuTree::PrefStepFn increment, CKorvaneMenuTree::PrefStepFn decrement,
                    CKorvaneMenuTree::PrefDescribeFn describe, const wchar_t* const* labels, f32 floatStep,
                    f32 floatMin, f32 floatMax, s32 intStep, s32 intMin, s32 intMax, void* setting,
                    s32 settingBytes, s32 deviceStride)
{
    SPref p;
    p.increment = increment;
    p.decrement = decrement;
    p.describe = describe;
    p.labels = labels;
    p.floatStep = floatStep;
    p.floatMin = floatMin;
    p.floatMax = floatMax;
    p.intStep = intStep;
    p.intMin = intMin;
    p.intMax = intMax;
    p.setting = setting;
    p.settingBytes = settingBytes;
    p.deviceStride = deviceStride;
    p.userData = 0;
    return p;
}

void Menu_RegisterPrefs(std::map<std::string, SPref>* prefs)
{
    // Every setting whose description names a preference, with the description's range, step and labels.
    for (u32 g = 0; g < kCfgGroupCount; ++g) {
        const SCfgSettingGroup& group = Cfg_SettingGroup(g);
        const s32 stride = g == kCfgGroup_Device ? static_cast<s32>(sizeof(SKorvInputDevice)) : 0;
        for (u32 i = 0; i < group.count; ++i) {
            const SCfgSettingDesc& d = group.rows[i];
            if (!d.menuName) continue;
            void* field = Cfg_SettingGroupBase(g) + d.offset;
            if (Cfg_SettingIsFloat(d))
                (*prefs)[d.menuName] = Menu_FillPref(FloatIncrement, FloatDecrement, FloatDescribe, nullptr, d.fstep,
                                                     d.flo, d.fhi, 0, 0, 0, field, 4, stride);
            else
                (*prefs)[d.menuName] = Menu_FillPref(IntIncrement, IntDecrement,
                                                     d.labels ? IntDescribeLabel : IntDescribeNumber, d.labels, 0, 0,
                                                     0, d.step, d.lo, d.hi, field, 4, stride);
        }
    }
}
