#pragma once
// The three machine operations a runner step and the rewind ring use; the defaults call the machine. Tests
// count them with a fake.
class CJaguarSystem;
struct SJaguarStateStream;

struct SRunnerMachineOps {
    void (*runFrame)(CJaguarSystem* machine);
    void (*saveState)(CJaguarSystem* machine, SJaguarStateStream* stream);
    bool (*loadState)(CJaguarSystem* machine, SJaguarStateStream* stream);
};
SRunnerMachineOps Runner_DefaultMachineOps();
