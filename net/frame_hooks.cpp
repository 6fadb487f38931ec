// The frame hooks: netplay's seams, the rewind ring, save-data copies and the frame time.
#include "net/frame_hooks.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/save_data.h"
#include "app/thread_clock.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/memtrack.h"
#include "machine/system.h"
#include "net/rewind_ring.h"
#include "script/vm.h"

namespace {

std::atomic<bool> g_measureFrameTime{false};
f64 g_frameStartMs = 0.0;
std::atomic<f64> g_lastFrameMs{0.0};
// The memory-track image, built again each time the track changes (its room is kept).
std::vector<u8> g_memTrackImage;

bool RollbackOn(IAppNetplay* net) { return net->SessionExists() && net->RollbackOn(); }

// Rollback: the stored state of the target frame is loaded and the frames up to the present replayed.
void RollBack(SNetRewindRing& r, CJaguarSystem* machine, u64 target) {
    const s32 slot = r.FindFrame(target);
    if (slot < 0) {
        Log_Print(kLog_Warning, "sNetRewindToFrame invalid: %lld\n", static_cast<long long>(target));
        return;
    }
    {
        SKorvLockGuard lock(&r.lock);
        const u64 now = machine->frameCount;
        r.replayUntil = target > now - 1 || now == 0 ? 0 : now - 1;
        r.writeIndex = static_cast<u32>(slot);
    }
    if (!r.LoadSlot(machine, static_cast<u32>(slot)))
        Log_Print(kLog_Error, "Rollback: the state of frame %llu was refused.\n", static_cast<unsigned long long>(target));
}

// The user's rewind: one stored state back each frame, never past the oldest.
void RewindOneFrame(SNetRewindRing& r, CJaguarSystem* machine) {
    const u32 size = r.size.load();
    if (size == 0 || r.fill.load() == 0) return;
    const u32 slot = (r.writeIndex.load() + size - 1) % size;
    r.LoadSlot(machine, slot);
    SKorvLockGuard lock(&r.lock);
    if (r.fill.load() > 1) {
        r.fill = r.fill.load() - 1;
        r.writeIndex = slot;
    }
}

bool SaveThisFrame(IAppNetplay* net, const CJaguarSystem* machine) {
    const s32 skip = g_settings.System.RewindSkip;
    if (skip <= 0) return true;
    if (RollbackOn(net) && net->SessionSettled()) return true;
    return machine->frameCount % static_cast<u64>(skip) == 0;
}

void CopySaveData(CJaguarSystem* machine) {
    CJaguarEeprom& cart = machine->jerry.eeprom;
    if (cart.flags & 2) {
        cart.flags &= ~2u;
        SaveData_Post(kSaveData_CartEeprom, cart.data, cart.UsedBytes());
    }
    CJaguarEeprom& cd = machine->cdEeprom;
    if ((cd.flags & 2) && g_settings.System.PreserveCDEEPROM == 1) {
        cd.flags &= ~2u;
        SaveData_Post(kSaveData_CdEeprom, cd.data, cd.UsedBytes());
    }
    CJaguarMemTrack& track = machine->memTrack;
    if (track.st.changed) {
        track.st.changed = 0;
        // An image that would reach 2 MB is not kept: the file keeps the last one that fitted.
        if (MemTrack_BuildImage(&track, &g_memTrackImage))
            SaveData_Post(kSaveData_MemTrack, g_memTrackImage.data(), static_cast<u32>(g_memTrackImage.size()));
    }
}

u32 WantedRingSize(IAppNetplay* net) {
    if (RollbackOn(net) && net->SessionSettled()) return kRewindRollbackSlots;
    return static_cast<u32>(std::clamp<s32>(g_settings.System.RewindCount, 0, kRewindMaxSlots));
}

}  // namespace

void Net_SetFrameTimeMeasuring(bool on) { g_measureFrameTime = on; }

f64 Net_LastFrameTimeMs() { return g_lastFrameMs.load(); }

bool Net_OnFrameStart(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext) {
    if (g_measureFrameTime.load(std::memory_order_relaxed)) g_frameStartMs = App_GetTimeMs();
    const SNetFrameContext& context = *static_cast<const SNetFrameContext*>(hookContext);
    SNetRewindRing& r = *context.ring;
    IAppNetplay* net = context.netplay;
    const bool replaying = r.replayUntil.load() != 0;
    if (!replaying && net->SessionSettled()) net->FrameStartReceive(machine);

    if (r.size.load() != 0 && !replaying) {
        if (const u64 target = net->TakeRollbackTarget()) RollBack(r, machine, target);
    }
    if (g_inputPoll.rewinding.load() && r.replayUntil.load() == 0) {
        RewindOneFrame(r, machine);
    } else if (r.size.load() != 0 && SaveThisFrame(net, machine)) {
        // During a replay this stores the corrected states again.
        r.SaveFrame(machine);
    }

    if (net->SessionSettled() && !net->FrameStartInput(machine, pads, padCount)) return false;
    if (g_korvaneVM) {
        // Memory hooks asked for by scripts on other threads go in here, under the runner's lock.
        g_korvaneVM->ApplyRequestedMemoryHooks(machine);
        g_korvaneVM->BroadcastEvent(kVmEvent_FrameStart, machine, 0, 0);
    }
    return true;
}

bool Net_OnFrameEnd(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext) {
    if (g_measureFrameTime.load(std::memory_order_relaxed)) g_lastFrameMs = App_GetTimeMs() - g_frameStartMs;
    const SNetFrameContext& context = *static_cast<const SNetFrameContext*>(hookContext);
    SNetRewindRing& r = *context.ring;
    CopySaveData(machine);
    r.Resize(WantedRingSize(context.netplay));

    bool saved;
    {
        SKorvLockGuard lock(&r.lock);
        saved = r.savedThisFrame;
        r.savedThisFrame = false;
    }
    if (saved) r.Advance();

    const u64 until = r.replayUntil.load();
    if (until == 0) return true;
    const u64 ran = machine->frameCount - 1;
    if (ran < until) return false;
    r.replayUntil = 0;
    if (ran > until) return true;
    // The frame before the rollback's has run: the live input of this step goes back into the ports, and
    // the frame at which the rollback started runs next with normal input handling.
    Pad_ApplyInputs(&machine->jerry.pads, pads, padCount);
    return false;
}
