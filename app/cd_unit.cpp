#include "app/cd_unit.h"

#include "cd/butch.h"
#include "cd/disc_mount.h"

namespace {

class CMachineCdUnit final : public IAppCdUnit {
public:
    bool Mount(std::shared_ptr<CKorvaneCDImageBase>* image, u64* discId, const wchar_t* name) override {
        return Disc_Mount(image, discId, name);
    }
    void InsertDisc(CJaguarSystem* machine, std::shared_ptr<CKorvaneCDImageBase> disc) override {
        if (CJaguarButch* butch = Butch_Of(machine)) butch->InsertDisc(std::move(disc));
    }
};

CMachineCdUnit g_machineCd;

}  // namespace

IAppCdUnit* App_MachineCdUnit() { return &g_machineCd; }
