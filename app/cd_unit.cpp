#include "app/cd_unit.h"

#include "cd/butch.h"
#include "cd/disc_mount.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

class CMachineCdUnit final : public IAppCdUnit {
public:
    bool Mount(std::shared_ptr<CKorvaneCDImageBase>* image, u64* discId, const wchar_t* name) override {
        return Disc_Mount(image, discId, name);
    }
    // Before the machine's reset: the reset installs the unit's pages only when it is present, and the memory
    // track's BIOS stub goes in at the first seek only when the track is enabled.
    void AttachUnits(CJaguarSystem* machine, bool cdUnit, bool memTrack) override {
        if (CJaguarButch* butch = Butch_Of(machine)) butch->Regs().present = cdUnit ? 1 : 0;
        machine->memTrack.st.enabled = memTrack ? 1 : 0;
    }
    void InsertDisc(CJaguarSystem* machine, std::shared_ptr<CKorvaneCDImageBase> disc) override {
        if (CJaguarButch* butch = Butch_Of(machine)) butch->InsertDisc(std::move(disc));
    }
};

CMachineCdUnit g_machineCd;

}  // namespace

IAppCdUnit* App_MachineCdUnit() { return &g_machineCd; }
