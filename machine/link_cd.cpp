// The machine's side of the CD unit: its own controller, Butch, over the host table it is given.
#include "cd/butch.h"
#include "machine/bus.h"
#include "machine/links.h"
#include "machine/memtrack.h"
#include "machine/system.h"

namespace {

// Joins the Butch controller to the machine in both directions. Bus accesses to its register page
// become ReadRegister and WriteRegister calls that carry the access width in bytes, while the
// table MakeHost fills gives the controller the machine's time, event queue, EEPROM, memory track
// and interrupts. The register handlers cast sys->cd unchecked, so their page may be installed
// only while that unit is a CJaguarButch.
CJaguarButch* Self(CJaguarSystem* sys) { return static_cast<CJaguarButch*>(sys->cd); }

u8 ReadReg8(CJaguarSystem* sys, u32 address) { return static_cast<u8>(Self(sys)->ReadRegister(address, 1)); }
u16 ReadReg16(CJaguarSystem* sys, u32 address) { return static_cast<u16>(Self(sys)->ReadRegister(address, 2)); }
u32 ReadReg32(CJaguarSystem* sys, u32 address) { return Self(sys)->ReadRegister(address, 4); }
void WriteReg8(CJaguarSystem* sys, u32 address, u8 value) { Self(sys)->WriteRegister(address, value, 1); }
void WriteReg16(CJaguarSystem* sys, u32 address, u16 value) { Self(sys)->WriteRegister(address, value, 2); }
void WriteReg32(CJaguarSystem* sys, u32 address, u32 value) { Self(sys)->WriteRegister(address, value, 4); }

s32 EventId(EButchEvent event) {
    switch (event) {
        // Both clocks have their own id; any other value falls through to the command's, so a new
        // event needs its own case here.
        case EButchEvent::AudioClock: return kJagEvent_ButchAudio;
        case EButchEvent::DataClock: return kJagEvent_ButchData;
        default: return kJagEvent_ButchCommand;
    }
}

SButchHost MakeHost(CJaguarSystem* sys) {
    SButchHost h = {};
    h.machine = sys;
    h.currentTime = [](CJaguarSystem* m) { return m->GetCurrentTime(); };
    h.eventTime = [](CJaguarSystem* m) { return m->now; };
    h.schedule = [](CJaguarSystem* m, f64 t, EButchEvent e, s32 tag) { m->events.Schedule(t, EventId(e), tag); };
    h.cancel = [](CJaguarSystem* m, EButchEvent e) { m->events.Cancel(EventId(e)); };
    // Withdraws commands by the tag handed to schedule, where cancel above goes by event id alone.
    h.cancelCommand = [](CJaguarSystem* m, s32 tag) { m->events.CancelButchCommand(tag); };
    h.installPage = [](CJaguarSystem* m, bool present) {
        // Both ends are inclusive, so the page covers 0x100 bytes.
        const u32 first = kButchPageBase, last = kButchPageBase + 0xFF;
        if (present) {
            Bus_InstallRead(m, first, last, ReadReg8, ReadReg16, ReadReg32);
            Bus_InstallWrite(m, first, last, WriteReg8, WriteReg16, WriteReg32);
        } else {
            // With the unit absent, reads come from the memory image and writes are dropped. The
            // null handler makes the bus split a 32-bit read into two 16-bit ones.
            Bus_InstallRead(m, first, last, Bus_ReadImage8, Bus_ReadImage16, nullptr);
            Bus_InstallWrite(m, first, last, Bus_IgnoreWrite8, Bus_IgnoreWrite16, Bus_IgnoreWrite32);
        }
    };
    h.image = [](CJaguarSystem* m) { return m->image; };
    h.cdBios = [](CJaguarSystem* m, u32* size) {
        *size = m->cdBiosSize;
        return m->cdBios;
    };
    h.keptCartridge = [](CJaguarSystem* m, size_t* size) {
        *size = m->bankImage.size();
        return static_cast<const u8*>(m->bankImage.data());
    };
    h.eepromReset = [](CJaguarSystem* m) { m->cdEeprom.ResetLogic(); };
    h.eepromSending = [](CJaguarSystem* m) { return m->cdEeprom.state == 1; };
    h.eepromSelect = [](CJaguarSystem* m) { m->cdEeprom.ChipSelect(); };
    h.eepromShiftOut = [](CJaguarSystem* m) {
        // The bit must be taken before AdvanceOutput moves the output on, or the caller would get
        // the following one.
        const u32 bit = m->cdEeprom.DataOutBit();
        m->cdEeprom.AdvanceOutput();
        return bit;
    };
    h.eepromClockIn = [](CJaguarSystem* m, u32 bit) { m->cdEeprom.ClockBit(bit); };
    h.memTrackClear = [](CJaguarSystem* m) { m->memTrack.st = SMemTrackState{}; };
    h.memTrackInstallBios = [](CJaguarSystem* m) { MemTrack_InstallBios(&m->memTrack); };
    h.memTrackHookBiosEntry = [](CJaguarSystem* m) {
        // Tests enabled at the time of the call: enabling the memory track later adds no hook by
        // itself.
        if (m->memTrack.st.enabled) Link68K_AddPcHook(m, kMemTrackBiosEntry, MemTrack_OnBiosEntry, &m->memTrack);
    };
    h.credit68K = [](CJaguarSystem* m, s32 cycles) {
        // Cycles credited while the 68000 is not executing are dropped, not saved up.
        if (Link68K_IsExecuting(m)) Link68K_AddCyclesLeft(m, cycles);
    };
    h.interruptHeld = [](CJaguarSystem* m) { return LinkRisc_Latched(m, 0, 1); };
    h.raiseInterrupt = [](CJaguarSystem* m) {
        // The pending bit is set before the GPU's source 1 is raised, the same source
        // interruptHeld asks about.
        m->jerry.intPending |= 1;
        m->RaiseRiscSource(0, 1);
    };
    h.serialTwoWords = [](CJaguarSystem* m) { return (m->jerry.smode & 2) != 0; };
    return h;
}

}  // namespace

// The caller receives a heap object to own.
IJaguarCdUnit* LinkCd_Create(CJaguarSystem* sys) { return new CJaguarButch(MakeHost(sys)); }

// Unlike Self, this checks the type: a null machine, no unit or another kind of unit all give
// null.
CJaguarButch* Butch_Of(CJaguarSystem* sys) { return sys ? dynamic_cast<CJaguarButch*>(sys->cd) : nullptr; }
