#pragma once
// Tom's object processor: the object list walker that builds each displayed line, the 1,024
// mode-specialised line renderers, the script host's object hooks and the debugger's object dump.
#include <array>
#include <map>
#include <set>
#include <vector>

#include "blitter/op_layers.h"
#include "core/types.h"

class CJaguarSystem;
struct SBlitHost;

// The debugger's object dump: called once per object per field with the object as RGBA pixels
// (valid only during the call), and once more with null pixels by the runner to end the dump.
typedef void (*FnOpDumpCallback)(CJaguarSystem* machine, const u32* pixels, u32 width, u32 height,
                                 u32 objectAddress, u32 dataAddress, u32 sightingIndex, u32 bitsPerPixel,
                                 u8 transparent);

// An object hook of the script host, keyed by bitmap data address (DATA << 3).
struct SJaguarObjectHook {
    u8 enabled = 0;  // set by the script host
    u32 colour = 0;  // key colour, set by the script host
    std::vector<SGfxDrawBatch> drawBatches;
    std::vector<SGfxImageLayer> imageLayers;
    u32 lastObject = 0;  // address of the last object that matched in a field
};

enum : u32 {
    kOpFlag_WaitingGpu = 1u << 0,    // a GPU object waits for the GPU's write of OBF
    kOpFlag_ForceAlpha = 1u << 1,    // converted lines get alpha 0xFF
    kOpFlag_HookSeen = 1u << 2,      // a hooked object was drawn this field
    kOpFlag_Scissor = 1u << 3,       // the scripts' scissor flag handed to the video output
};

struct CJaguarObjectProcessor {
    // Saved raw: flags and resume address always, the next 32 bytes from state version 15.
    u32 flags = 0;
    u32 resumeAddress = 0;        // mapped address where the next line continues; 0 = start at OLP
    u32 currentHookedObject = 0;  // last hooked object seen, 0 at each line start and after collection
    u8 reserved[28] = {};
    const SBlitHost* host = nullptr;  // the machine around the object processor
    FnOpDumpCallback dumpCallback = nullptr;
    std::set<u32> seenObjects;                     // objects handed to the dump this field
    std::map<u32, SJaguarObjectHook> hooks;        // data address -> hook
    std::map<u32, u32> seenHooks;                  // object address -> data address, this field
    std::vector<SGfxDrawBatch> frameDrawBatches;   // collected at the field end
    std::vector<SGfxImageLayer> frameImageLayers;
};

// Byte counts of the raw save-state blocks: flags + resume address, then currentHookedObject .. reserved.
constexpr u32 kOpStateBytes = 8;
constexpr u32 kOpStateExtraBytes = 32;

// One line renderer: draws the current line of one object into the line buffer (16-bit units in
// console byte order). p2 is the scaled object's third phrase (0 for unscaled renderers).
typedef void (*FnOpLineRenderer)(u16* lineBuffer, s32 start, s32 limit, const u8* image, u64 p0, u64 p1, u64 p2);
extern const std::array<FnOpLineRenderer, 1024> kOpLineRenderers;
// Slot of an object's renderer: ((p1 >> 12) & 0x3F) | ((p1 >> 39) & 0x1C0), + 0x200 when scaled.
inline u32 Op_RendererSlot(u64 p1, bool scaled) {
    return (u32)(((p1 >> 12) & 0x3F) | ((p1 >> 39) & 0x1C0)) | (scaled ? 0x200u : 0u);
}
// The general templates behind every slot, without the 16-bpp contiguous and phrase copies (for tests).
FnOpLineRenderer Op_GeneralRenderer(u32 slot);

// Address mapping of list pointer, links and data: DRAM mirror below 0x800000 and the bit-15
// inversion of F0B000-F0BFFF and F23000-F24FFF.
u32 Op_MapAddress(u32 address);

// Walks the object list for one output line (line = VC & 0x7FF). startOffset and limit are
// line-buffer positions in 16-bit units; the object budget is limit x 256.
void Op_ProcessLine(CJaguarObjectProcessor* op, u16* lineBuffer, u32 bytesPerPixel, s32 startOffset, u32 line,
                    u32 videoMode, s32 limit, u32 fieldFlag);

// Tom's reset: flags 0, every hook removed, seen hooks and the frame lists cleared.
void Op_Reset(CJaguarObjectProcessor* op);
// The field start: waiting flag, resume address and seen objects cleared.
void Op_BeginField(CJaguarObjectProcessor* op);

// Object hooks.
SJaguarObjectHook* Op_FindOrAddObjectHook(CJaguarObjectProcessor* op, u32 dataAddress, u8 lookupOnly);
void Op_MatchObjectHook(CJaguarObjectProcessor* op, u32 objectAddress, u64 p0);
void Op_NotifyObjectSeen(const CJaguarObjectProcessor* op, std::set<u32>* seenObjects, u32 objectAddress, u64 p0,
                         u64 p1, FnOpDumpCallback dump);
// Gathers the draw batches and image layers of the hooked objects seen this field; each output is
// null when its list is empty. The lists stay valid until the next call.
void Op_CollectFrameHooks(CJaguarObjectProcessor* op, const std::vector<SGfxDrawBatch>** drawBatches,
                          const std::vector<SGfxImageLayer>** imageLayers);
void Op_ClearSeenObjects(std::map<u32, u32>* seenHooks);

// Renders a whole bitmap object (at its unscaled size) into a new image that replaces *pixels (a
// previous buffer, allocated with operator new[], is freed). The caller frees the result with delete[].
void Op_RenderObjectRGBA(const CJaguarObjectProcessor* op, u32** pixels, u32* width, u32* height, u8* transparent,
                         u64 p0, u64 p1);
void Op_RenderObjectRaw(const CJaguarObjectProcessor* op, u16** pixels, u32* width, u32* height, u8* transparent,
                        u64 p0, u64 p1);
