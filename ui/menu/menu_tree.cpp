// The menu tree: its registries, the load of the embedded definition and the node builder.
#include "ui/menu/menu_tree.h"

#include <cstring>
#include <memory>

#include <rapidjson/document.h>

#include "core/compress.h"
#include "core/log.h"
#include "core/resources.h"
#include "ui/menu/menu_handlers.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"

namespace {

// Turns a JSON menu definition into a flat array of nodes that refer to one another by index. The
// constructor fills the name registries first, because building looks up item types, flags,
// triggers and preferences in them; it then inflates and parses the definition, builds the nodes
// recursively from the root and starts the worker. A node's entry is added before its children's
// and its handler is attached after them. Indices stay valid while the array grows, but node
// pointers do not, so the code looks nodes up again after each step that may add some.
IMenuHost g_noMenuHost;

struct SNameBit {
    const char* name;
    u32 value;
};

const SNameBit kItemTypes[] = {
    {"Directory", kMenuItem_Directory}, {"Spacer", kMenuItem_Spacer},           {"Trigger", kMenuItem_Trigger},
    {"FileBrowser", kMenuItem_FileBrowser}, {"TextEntry", kMenuItem_TextEntry}, {"UserPref", kMenuItem_UserPref},
    {"BindsMenu", kMenuItem_BindsMenu}, {"TouchLayout", kMenuItem_TouchLayout},
    {"DynamicDirectory", kMenuItem_DynamicDirectory},
};

const SNameBit kEnabledFlags[] = {
    {"GameLoaded", kMenuEnable_GameLoaded},           {"RecentFilesExist", kMenuEnable_RecentFilesExist},
    {"JoyEnabled", kMenuEnable_JoyEnabled},           {"Recording", kMenuEnable_Recording},
    {"NotRecording", kMenuEnable_NotRecording},       {"ScreenFXOpts", kMenuEnable_ScreenFXOpts},
    {"DevMode", kMenuEnable_DevMode},                 {"FeelingButch", kMenuEnable_FeelingButch},
    {"ScriptSettings", kMenuEnable_ScriptSettings},   {"InputTypeRotary", kMenuEnable_InputTypeRotary},
    {"InputTypeTracker", kMenuEnable_InputTypeTracker}, {"ValidNetDevice", kMenuEnable_ValidNetDevice},
    {"NoNetContext", kMenuEnable_NoNetContext},       {"NetContext", kMenuEnable_NetContext},
    {"NetIsServer", kMenuEnable_NetIsServer},         {"NetStateSync", kMenuEnable_NetStateSync},
    {"TouchBasedUI", kMenuEnable_TouchBasedUI},       {"IsMobile", kMenuEnable_IsMobile},
    {"NotMobile", kMenuEnable_NotMobile},             {"InQuickMenu", kMenuEnable_InQuickMenu},
    {"OnlyInTouch", kMenuEnable_OnlyInTouch},         {"NotInTouch", kMenuEnable_NotInTouch},
    {"CanUndo", kMenuEnable_CanUndo},                 {"TouchOverlay", kMenuEnable_TouchOverlay},
    {"PerPlatform", kMenuEnable_PerPlatform},
};

// The member of an object, or null when the object lacks it (or is not an object).
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
{
    // FindMember may only be called on an object, so this test has to come first. It lets callers
    // pass any value, such as a document whose root is an array.
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const char* StringMember(const rapidjson::Value& object, const char* name)
{
    // A member of the wrong type counts as absent. The returned text belongs to the parsed
    // document and must not be kept after it is gone.
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsString() ? v->GetString() : nullptr;
}

// Adds (or sets) up to four numbers of an array to the node's offset; a longer array lies outside the
// record and its further numbers are ignored.
void ApplyOffset(f32* offset, const rapidjson::Value* array, bool add)
{
    if (!array || !array->IsArray()) return;
    const u32 n = std::min<u32>(array->Size(), kMenuOffsetElements);
    for (u32 i = 0; i < n; ++i) {
        const rapidjson::Value& e = (*array)[i];
        // An entry that is not a number keeps its place and leaves that element as it was: setting
        // [5, null, 7] changes x and z but not y.
        if (!e.IsNumber()) continue;
        const f32 v = static_cast<f32>(e.GetDouble());
        offset[i] = add ? offset[i] + v : v;
    }
}

}  // namespace

// Points at a plain base object from the start, so the pointer is not null before another host is
// put in.
IMenuHost* g_menuHost = &g_noMenuHost;

bool Menu_NodeLess(const CKorvaneMenuTree::SNode* a, const CKorvaneMenuTree::SNode* b)
{
    // Depth decides before index: a node at depth 1 with index 9 comes before one at depth 2 with
    // index 3. Indices are unique within the tree, so two different nodes never tie.
    if (a->depth != b->depth) return a->depth < b->depth;
    return a->index < b->index;
}

CKorvaneMenuTree::CKorvaneMenuTree(CKorvaneStrings* strings) : m_strings(strings)
{
    RegisterNames();
    LoadEmbedded(Res_GetMenuDefinition, strings);
    StartWorker();
}

bool CKorvaneMenuTree::LoadEmbedded(FnResBlob blob, CKorvaneStrings* strings)
{
    u32 unpacked = 0, packed = 0;
    const void* bytes = blob(&unpacked, &packed);
    // One byte of room past the stated size shows a stream that inflates to more than it claims.
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(unpacked) + 1]);
    // If the stated size is 1000, the buffer has room for 1001 bytes. A stream that yields 990 or
    // 1001 bytes fails the comparison below, and only one that yields exactly 1000 is parsed.
    const s32 got = Util_HostInflate(text.get(), bytes, unpacked + 1, packed, 0);
    // A definition that does not inflate to exactly its size is damaged: building from a cut or padded
    // text would give a menu with pieces silently missing.
    if (got != static_cast<s32>(unpacked)) {
        Log_Print(kLog_Error, "Menu definition damaged: it inflates to %i bytes, not %u.\n", got, unpacked);
        return false;
    }
    text[unpacked] = 0;
    return LoadDefinition(text.get(), unpacked, strings);
}

CKorvaneMenuTree::~CKorvaneMenuTree()
{
    // The worker goes first: its task may be using the title record.
    StopWorker();
    // These are pointers into the node array, so they are dropped before the nodes are.
    visibleNodes.clear();
    glyphBatch.clear();
    drawList.clear();
    prefNames.clear();
    triggerNames.clear();
    enabledFlagNames.clear();
    itemTypeNames.clear();
    nodes.clear();
}

void CKorvaneMenuTree::RegisterNames()
{
    for (const SNameBit& t : kItemTypes) itemTypeNames[t.name] = t.value;
    for (const SNameBit& f : kEnabledFlags) enabledFlagNames[f.name] = f.value;
    Menu_RegisterTriggers(&triggerNames);
    Menu_RegisterPrefs(&prefNames);
}

const CKorvaneMenuTree::SPref* CKorvaneMenuTree::FindPref(const char* name) const
{
    // The answer points into the map, where entries keep their address when others are added.
    const auto it = prefNames.find(name);
    return it == prefNames.end() ? nullptr : &it->second;
}

bool CKorvaneMenuTree::LoadDefinition(const char* text, size_t bytes, CKorvaneStrings* strings)
{
    // The old tree is dropped before parsing, so a failed load leaves an empty tree and not the
    // previous one.
    nodes.clear();
    visibleNodes.clear();
    for (SNode*& p : pathByDepth) p = nullptr;
    rootNode = resumeNode = quickMenuParent = quickMenuNode = builtNodeCount = selection = -1;
    rapidjson::Document doc;
    doc.Parse(text, bytes);
    if (doc.HasParseError()) {
        Log_Print(kLog_Error, "Error parsing menu: Error %i at offset %i\n", static_cast<int>(doc.GetParseError()),
                  static_cast<int>(doc.GetErrorOffset()));
        return false;
    }
    const rapidjson::Value* menu = Member(doc, "KorvaneMenu");
    if (!menu) {
        Log_Print(kLog_Error, "Invalid menu file.");
        return false;
    }
    const rapidjson::Value* root = Member(*menu, "MenuRoot");
    if (!root) return false;
    rootNode = BuildNode(*root, strings, -1, nullptr);
    builtNodeCount = static_cast<s32>(nodes.size());
    // A refused node further down does not fail the load; only the refusal of the root itself
    // does.
    return rootNode >= 0;
}

s32 CKorvaneMenuTree::BuildNode(const rapidjson::Value& object, CKorvaneStrings* strings, s32 parent,
                                const rapidjson::Value* parentObject)
{
    // Type and depth are checked before anything is added, so a refused object leaves no node
    // behind and its whole subtree is left out.
    const rapidjson::Value* typeValue = Member(object, "ItemType");
    if (!typeValue) {
        Log_Print(kLog_Error, "Node has no ItemType.");
        return -1;
    }
    const char* typeName = typeValue->IsString() ? typeValue->GetString() : "(not a string)";
    const auto type = itemTypeNames.find(typeName);
    if (type == itemTypeNames.end()) {
        Log_Print(kLog_Error, "Invalid ItemType: %s", typeName);
        return -1;
    }
    // The per-depth path of the menu draw holds 16 entries; a deeper node could never be shown.
    const u32 depth = Node(parent) ? Node(parent)->depth + 1 : 0;
    // The root has depth 0, so 15 is the deepest level accepted. The caller's child loop ignores
    // the -1 and goes on with the next sibling.
    if (depth >= kMenuMaxDepth) {
        Log_Print(kLog_Error, "Menu node too deep (%u levels): skipped.", depth);
        return -1;
    }

    const s32 index = static_cast<s32>(nodes.size());
    nodes.emplace_back();
    // Reached by index from here on: building children grows the array.
    auto self = [this, index]() -> SNode& { return nodes[index]; };
    self().index = index;
    self().parent = parent;
    self().itemType = type->second;
    self().depth = depth;
    // Valid until the children are built.
    const SNode* parentNode = Node(parent);

    if (const char* key = StringMember(object, "Text"); key && strings) self().text = strings->FindUtf8(key);
    if (const char* key = StringMember(object, "Description"); key && strings)
        self().description = strings->FindUtf8(key);

    // The bits add up: GameLoaded with NotRecording gives 0x11. An unknown name is logged and adds
    // no bit, so the node is built without that condition.
    if (const rapidjson::Value* flags = Member(object, "EnabledFlags"); flags && flags->IsArray()) {
        for (const rapidjson::Value& f : flags->GetArray()) {
            if (!f.IsString()) continue;
            const auto bit = enabledFlagNames.find(f.GetString());
            if (bit == enabledFlagNames.end()) Log_Print(kLog_Error, "Invalid EnabledFlag: %s", f.GetString());
            else self().enabledFlags |= bit->second;
        }
    }

    // The node's own offset must be set before the parent's share is added, or it would overwrite
    // that share. With an own offset of [10, 0] and OffsetChildren [5, 2], the result is [15, 2,
    // 0, 1], the last two being the initial values.
    ApplyOffset(self().offset, Member(object, "Offset"), false);
    if (parentObject) ApplyOffset(self().offset, Member(*parentObject, "OffsetChildren"), true);

    if (const rapidjson::Value* v = Member(object, "AdditionalHeight"); v && v->IsNumber())
        self().additionalHeight = static_cast<f32>(v->GetDouble());

    // Taken from the parent's effective value, so one setting reaches down through any number of
    // levels until a descendant gives its own.
    if (const rapidjson::Value* v = Member(object, "ValueSpacing"); v && v->IsNumber())
        self().valueSpacing = static_cast<f32>(v->GetDouble());
    else if (parentNode)
        self().valueSpacing = parentNode->valueSpacing;

    if (const rapidjson::Value* v = Member(object, "ContextualIndex"); v && v->IsInt()) {
        self().contextualIndex = v->GetInt();
        self().inheritedContext = v->GetInt();
    } else if (parentNode) {
        // If a node sets 3, its child without an index gets 3 here, but the grandchild reads the
        // child's own contextualIndex and gets -1.
        self().inheritedContext = parentNode->contextualIndex;  // one level only
    }

    if (const char* ref = StringMember(object, "GlobalNodeRef")) {
        if (!std::strcmp(ref, "MenuResumeNode")) {
            resumeNode = index;
        } else if (!std::strcmp(ref, "QuickMenuNode")) {
            quickMenuParent = parent;
            quickMenuNode = index;
        } else {
            Log_Print(kLog_Error, "Invalid GlobalNodeRef: %s", ref);
        }
    }

    // The parent is linked here, before the recursion below can move it. Only accepted nodes get
    // this far, so positions have no gaps. If several siblings are marked as default, the last one
    // wins.
    if (SNode* p = Node(parent)) {
        const s32 position = static_cast<s32>(p->children.size());
        p->children.push_back(index);
        p->childPosition[index] = position;
        if (const rapidjson::Value* v = Member(object, "DefaultNode"); v && v->IsTrue()) p->defaultChild = position;
    }

    const rapidjson::Value* children = Member(object, "Children");
    if (!children) {
        // A child list shared by several siblings, held by their parent's object.
        const char* ref = StringMember(object, "CommonChildRef");
        // Each sibling that names the shared list builds its own set of nodes from it. A node with
        // a "Children" member of its own never gets here.
        if (ref && parentObject) children = Member(*parentObject, ref);
    }
    if (children && children->IsArray()) {
        // Children receive this object as their parent object even when the list is shared, so
        // OffsetChildren is read from the node they hang under.
        for (const rapidjson::Value& child : children->GetArray()) BuildNode(child, strings, index, &object);
    }

    // Kept in a local until the end, so that no reference into the node array is held while a
    // constructor that is given this tree runs.
    std::shared_ptr<CKorvaneMenuHandlerBase> handler;
    switch (self().itemType) {
    case kMenuItem_Directory:
        handler = std::make_shared<CKorvaneMenuDirectoryHandler>();
        break;
    case kMenuItem_Trigger: {
        TriggerFn fn = nullptr;
        if (const char* name = StringMember(object, "TriggerName")) {
            const auto it = triggerNames.find(name);
            // An unknown or absent name still gives the item a handler, one with a null function.
            if (it == triggerNames.end()) Log_Print(kLog_Error, "Unknown TriggerName: %s\n", name);
            else fn = it->second;
        }
        handler = std::make_shared<CKorvaneMenuTriggerHandler>(fn);
        break;
    }
    case kMenuItem_FileBrowser:
        handler = std::make_shared<CKorvaneMenuBrowserHandler>(strings, index, object);
        break;
    case kMenuItem_TextEntry: {
        auto entry = std::make_shared<CKorvaneMenuTextEntryHandler>();
        if (const char* textType = StringMember(object, "TextType")) {
            // An unknown text type is only logged; the handler is attached all the same.
            if (!Menu_SelectTextEntry(entry.get(), textType)) Log_Print(kLog_Error, "Unknown TextType: %s\n", textType);
        }
        handler = entry;
        break;
    }
    case kMenuItem_UserPref:
        // The preference name is null when the member is absent or not a string.
        handler = std::make_shared<CKorvaneMenuUserPrefHandler>(prefNames, StringMember(object, "PrefName"));
        break;
    case kMenuItem_BindsMenu:
        handler = std::make_shared<CKorvaneMenuBindsMenuHandler>();
        break;
    case kMenuItem_TouchLayout:
        handler = std::make_shared<CKorvaneMenuTouchLayoutHandler>();
        break;
    case kMenuItem_DynamicDirectory:
        handler = std::make_shared<CKorvaneMenuDynDirHandler>(this, index, object);
        break;
    default:
        break;  // a spacer has no handler
    }
    self().handler = std::move(handler);
    return index;
}

s32 CKorvaneMenuTree::ReserveChildNodes(s32 item, u32 count)
{
    // The new nodes form one unbroken run: with 40 nodes present and a count of 3 they get 40, 41
    // and 42, and 40 is returned. They know their parent but are not entered in its children list,
    // and they have no handler yet. Growing the array makes earlier node pointers invalid,
    // including those in visibleNodes.
    const s32 first = static_cast<s32>(nodes.size());
    const u32 depth = Node(item) ? Node(item)->depth + 1 : 0;
    for (u32 i = 0; i < count; ++i) {
        SNode& n = nodes.emplace_back();
        n.index = first + static_cast<s32>(i);
        n.parent = item;
        n.depth = depth;
    }
    return first;
}

void CKorvaneMenuTree::MarkSubtreeShown(s32 index, f64 menuTime)
{
    SNode* n = Node(index);
    if (!n) return;
    for (s32 child : n->children) {
        SNode* c = Node(child);
        // 0.4 is the level a node starts with, so a child that has not risen above it is skipped
        // along with everything below it. The stamp keeps a node already listed for this menu time
        // from being listed twice.
        if (!c || c->displayLevel <= 0.4f || c->listStamp == menuTime) continue;
        c->listStamp = menuTime;
        c->onPath = false;
        // Only descendants are added; the node the call starts from is left to the caller. The
        // stored pointers hold only until the node array next grows or is cleared.
        visibleNodes.push_back(c);
        MarkSubtreeShown(child, menuTime);
    }
}
