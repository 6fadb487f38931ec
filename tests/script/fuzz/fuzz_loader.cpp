// The module loader over arbitrary bytes: every input is refused with a message or loads;
// nothing is read or written outside the input and the guest block. A loaded module's code
// runs with a small budget, so crafted code cannot stall the run.
#include "script/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    static CKorvaneVM* vm = [] {
        auto* v = new CKorvaneVM();
        v->SetCallSliceBudget(1);
        return v;
    }();
    static u32 runs = 0;
    SVmModule* m = nullptr;
    if (size <= 0x7FFFFFFF && vm->LoadModule(&m, data, u32(size), L"fuzz.korvcvm")) vm->UnloadModule(m);
    if (++runs % 256 == 0) vm->UnloadAllModules();
    return 0;
}
