// Dynamic directories: the pages of screen-effect options and script settings, built from the provider's
// list when the user enters them.
#include "ui/menu/menu_dyndir.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <rapidjson/document.h>

#include "core/text.h"
#include "ui/menu/menu_handlers.h"
#include "ui/menu/menu_prefs.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

// The child of a built page: indented past its item's values.
constexpr f32 kChildIndent = 200.0f;

const CKorvaneMenuDynDirHandler::SEntryRef* RefOf(const SKorvMenuPref* pref)
{
    return pref ? reinterpret_cast<const CKorvaneMenuDynDirHandler::SEntryRef*>(static_cast<uintptr_t>(pref->userData))
                : nullptr;
}

// The entry behind a descriptor, unless the provider's list changed since the page was built.
bool CurrentEntry(const SKorvMenuPref* pref, SMenuDynEntry* entry)
{
    const CKorvaneMenuDynDirHandler::SEntryRef* ref = RefOf(pref);
    if (!ref || g_menuHost->DynDirGeneration(ref->provider) != ref->generation) return false;
    return g_menuHost->DynDirEntry(ref->provider, ref->index, entry) && entry->value;
}

template <typename T>
T Read(const u8* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void Write(u8* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// value +/- step, wrapping: above max gives min (tested first, so also when min is above max), below min
// gives max. Integers are widened, so no step wraps around the type (an unsigned value below the step
// counts as below min).
template <typename T, typename Wide>
void Step(const SMenuDynEntry& e, int direction)
{
    if (!e.minValue || !e.maxValue || !e.step) return;
    const Wide v = static_cast<Wide>(Read<T>(e.value));
    const Wide s = static_cast<Wide>(Read<T>(e.step));
    const Wide lo = static_cast<Wide>(Read<T>(e.minValue)), hi = static_cast<Wide>(Read<T>(e.maxValue));
    const Wide r = direction > 0 ? v + s : v - s;
    Write<T>(e.value, static_cast<T>(r > hi ? lo : r < lo ? hi : r));
}

void StepEntry(const SKorvMenuPref* pref, int direction)
{
    SMenuDynEntry e;
    if (!CurrentEntry(pref, &e)) return;
    switch (e.kind) {
    case kMenuDynValue_UInt32:
        Step<u32, s64>(e, direction);
        break;
    case kMenuDynValue_Int32:
        Step<s32, s64>(e, direction);
        break;
    case kMenuDynValue_Float:
        Step<f32, f32>(e, direction);
        break;
    case kMenuDynValue_Bool8:
        Write<u8>(e.value, Read<u8>(e.value) ? 0 : 1);
        break;
    case kMenuDynValue_Bool32:
        Write<u32>(e.value, Read<u32>(e.value) ? 0 : 1);
        break;
    default:
        break;
    }
}

void ResetAll(s32 provider)
{
    const u32 count = g_menuHost->DynDirCount(provider);
    for (u32 i = 0; i < count; ++i) {
        SMenuDynEntry e;
        if (g_menuHost->DynDirEntry(provider, i, &e) && e.value && e.defaultValue && e.bytes)
            std::memmove(e.value, e.defaultValue, e.bytes);
    }
}

// A reserved node as the tree made it: fresh, with its index, parent and depth.
void ResetReserved(SKorvMenuNode* child, s32 index, s32 parent, u32 depth)
{
    *child = SKorvMenuNode();
    child->index = index;
    child->parent = parent;
    child->depth = depth;
}

}  // namespace

CKorvaneMenuDynDirHandler::CKorvaneMenuDynDirHandler(CKorvaneMenuTree* tree, s32 index, const rapidjson::Value& object)
    : nodeIndex(index)
{
    if (object.IsObject()) {
        const auto source = object.FindMember("ContentProvider");
        if (source != object.MemberEnd() && source->value.IsString()) {
            if (!std::strcmp(source->value.GetString(), "ScreenFXOpts")) provider = kMenuProvider_ScreenFXOpts;
            else if (!std::strcmp(source->value.GetString(), "ScriptSettings")) provider = kMenuProvider_ScriptSettings;
        }
        // A built page needs room for its spacer and reset trigger; the cap keeps a damaged definition from
        // reserving the whole memory.
        const auto it = object.FindMember("MaxChildren");
        if (it != object.MemberEnd() && it->value.IsInt64())
            maxChildren = static_cast<u32>(std::clamp<s64>(it->value.GetInt64(), 2, kMenuDynDirMaxChildren));
    }
    firstChildNode = tree->ReserveChildNodes(nodeIndex, maxChildren);
}

bool CKorvaneMenuDynDirHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32, u32 pressed)
{
    if (pressed & kMenuInput_Accept) BuildChildren(ui, node);
    return false;
}

void CKorvaneMenuDynDirHandler::Update(std::vector<CKorvaneUIManager::SDrawItem>*, SKorvMenuDrawPass* pass)
{
    SKorvMenuNode* node = pass->node;
    if (!node || node->index != nodeIndex || node->children.empty()) return;
    // A reloaded effect or script set frees the entries the children were made from.
    if (!node->onPath || g_menuHost->DynDirGeneration(provider) != generation) ClearChildren(pass->ui, node);
}

void CKorvaneMenuDynDirHandler::ClearChildren(CKorvaneUIManager* ui, SKorvMenuNode* node)
{
    CKorvaneMenuTree* tree = ui ? ui->tree : nullptr;
    if (!tree || !node) return;
    for (size_t i = 0; i < node->children.size(); ++i) {
        const s32 index = firstChildNode + static_cast<s32>(i);
        if (SKorvMenuNode* child = tree->Node(index)) ResetReserved(child, index, nodeIndex, node->depth + 1);
    }
    // A selection inside the page goes back to the item rather than to a node that is no longer a child.
    if (tree->selection >= firstChildNode && tree->selection < firstChildNode + static_cast<s32>(maxChildren))
        tree->selection = nodeIndex;
    node->children.clear();
    node->childPosition.clear();
    node->rememberedChild = -1;
    childTexts.clear();
}

void CKorvaneMenuDynDirHandler::BuildChildren(CKorvaneUIManager* ui, SKorvMenuNode* node)
{
    ClearChildren(ui, node);
    CKorvaneMenuTree* tree = ui ? ui->tree : nullptr;
    if (!tree || !node || provider == kMenuProvider_None) return;
    if (!g_menuHost->DynDirAvailable(provider)) return;
    const u32 n = g_menuHost->DynDirCount(provider);
    if (provider == kMenuProvider_ScreenFXOpts && n == 0) return;

    prefs.clear();
    refs.clear();
    generation = g_menuHost->DynDirGeneration(provider);
    const u32 count = std::min(maxChildren - 2, n);
    // Reserved up front: the descriptors point at these records.
    refs.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        refs.push_back({provider, i, generation});
        SKorvMenuPref& p = prefs[std::to_string(i)];
        p = Menu_FillPref(Menu_DynValueStepUp, Menu_DynValueStepDown, Menu_DynValueDescribe, nullptr, 0, 0, 0, 0, 0, 0,
                          nullptr, 0, 0);
        p.userData = static_cast<u64>(reinterpret_cast<uintptr_t>(&refs.back()));
    }

    auto place = [&](u32 position, u32 itemType) -> SKorvMenuNode* {
        const s32 c = firstChildNode + static_cast<s32>(position);
        SKorvMenuNode* child = tree->Node(c);
        node->childPosition[c] = static_cast<s32>(position);
        node->children.push_back(c);
        child->itemType = itemType;
        child->offset[0] = kChildIndent;
        child->offset[1] = child->offset[2] = 0.0f;
        return child;
    };
    for (u32 i = 0; i < count; ++i) {
        SMenuDynEntry e;
        auto text = std::make_shared<std::wstring>();
        if (g_menuHost->DynDirEntry(provider, i, &e)) Str_Utf8ToWString(*text, e.label);
        // Labels come from effect files and scripts: they must not open markup.
        Ui_DefuseMarkup(*text);
        childTexts.push_back(text);
        SKorvMenuNode* child = place(i, kMenuItem_UserPref);
        child->text = text->c_str();
        child->handler = std::make_shared<CKorvaneMenuUserPrefHandler>(prefs, std::to_string(i).c_str());
    }
    place(count, kMenuItem_Spacer);
    SKorvMenuNode* reset = place(count + 1, kMenuItem_Trigger);
    reset->text = ui->strings ? ui->strings->GetString(L"STR_RESETALL", true) : L"STR_RESETALL";
    reset->handler = std::make_shared<CKorvaneMenuTriggerHandler>(
        provider == kMenuProvider_ScreenFXOpts ? Menu_ResetFxOptions : Menu_ResetScriptSettings);
}

void Menu_DynValueStepUp(const SKorvMenuPref* pref, const SKorvMenuNode*)
{
    StepEntry(pref, 1);
}

void Menu_DynValueStepDown(const SKorvMenuPref* pref, const SKorvMenuNode*)
{
    StepEntry(pref, -1);
}

void Menu_DynValueDescribe(wchar_t* out, const SKorvMenuPref* pref, const SKorvMenuNode*, CKorvaneStrings*)
{
    out[0] = 0;
    SMenuDynEntry e;
    if (!CurrentEntry(pref, &e)) return;
    switch (e.kind) {
    case kMenuDynValue_UInt32:
        std::swprintf(out, kMenuValueTextUnits, L"%u", Read<u32>(e.value));
        break;
    case kMenuDynValue_Int32:
        std::swprintf(out, kMenuValueTextUnits, L"%i", Read<s32>(e.value));
        break;
    case kMenuDynValue_Bool8:
        std::swprintf(out, kMenuValueTextUnits, L"%ls", Read<u8>(e.value) ? L"true" : L"false");
        break;
    case kMenuDynValue_Bool32:
        std::swprintf(out, kMenuValueTextUnits, L"%ls", Read<u32>(e.value) ? L"true" : L"false");
        break;
    case kMenuDynValue_Float:
        std::swprintf(out, kMenuValueTextUnits, L"%.02f", static_cast<double>(Read<f32>(e.value)));
        break;
    default:
        break;
    }
}

void Menu_ResetFxOptions(CKorvaneUIManager* ui, CKorvaneStrings* strings)
{
    if (!g_menuHost->DynDirAvailable(kMenuProvider_ScreenFXOpts)) return;
    ResetAll(kMenuProvider_ScreenFXOpts);
    if (ui)
        ui->Notify(L"%ls", strings ? strings->GetString(L"STR_SETTING_FXOPTS_RESNOTIF", true)
                                   : L"STR_SETTING_FXOPTS_RESNOTIF");
}

void Menu_ResetScriptSettings(CKorvaneUIManager*, CKorvaneStrings*)
{
    ResetAll(kMenuProvider_ScriptSettings);
}
