// Speed of the shell core: fields per second through the runner (run-forward 0 to 3) beside the machine's
// own, the cost of one run-forward state save and load, and booting software to its first frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/paths.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

const std::string kBlitcook = std::string(KORV_BENCH_TESTDATA) + "/console-sdk/blitcook.cof";

std::wstring Wide(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

// A runner whose steps this thread runs, with software booted through the session and warmed up.
void Boot(const wchar_t* path) {
    Cfg_InitDefaults(&g_settings);
    g_settings.System.RunAhead = 0;
    App_SetUserDataDirectory(L"");
    if (!g_session.runner) g_session.runner = new CKorvaneEmuRunner(8.0, 2);
    if (!Session_OpenSoftware(path)) std::fprintf(stderr, "app_bench: cannot open software\n");
}

void Shutdown() {
    Runner_Free(g_session.runner);
    g_session.runner = nullptr;
}

void StepAndPop() {
    {
        SKorvLockGuard lock(&g_session.runner->machineLock);
        g_session.runner->RunStep();
    }
    Runner_PopFrame(g_session.runner);
}

// Shown fields per second through the runner's step and queue.
void BM_RunnerFields(benchmark::State& st) {
    Boot(Wide(kBlitcook).c_str());
    g_session.runner->forwardFrames = static_cast<u32>(st.range(0));
    for (int i = 0; i < 60; ++i) StepAndPop();
    for (auto _ : st) StepAndPop();
    st.counters["fields/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    Shutdown();
}
BENCHMARK(BM_RunnerFields)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same software on the same machine, fields run directly: the runner's overhead is the difference.
void BM_MachineFields(benchmark::State& st) {
    Boot(Wide(kBlitcook).c_str());
    for (int i = 0; i < 60; ++i) StepAndPop();
    CJaguarSystem* m = g_session.runner->machine;
    for (auto _ : st) m->RunFrame();
    st.counters["fields/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    Shutdown();
}
BENCHMARK(BM_MachineFields)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One run-forward state save and load of a running machine.
void BM_StateSaveLoad(benchmark::State& st) {
    Boot(Wide(kBlitcook).c_str());
    for (int i = 0; i < 60; ++i) StepAndPop();
    CJaguarSystem* m = g_session.runner->machine;
    SJaguarStateStream measure;
    m->SaveState(&measure);
    std::vector<u8> buffer(measure.cursor);
    SJaguarStateStream s;
    s.data = buffer.data();
    s.capacity = static_cast<u32>(buffer.size());
    for (auto _ : st) {
        s.cursor = 0;
        m->SaveState(&s);
        s.cursor = 0;
        benchmark::DoNotOptimize(m->LoadState(&s));
    }
    st.counters["state bytes"] = static_cast<double>(buffer.size());
    Shutdown();
}
BENCHMARK(BM_StateSaveLoad)->Unit(benchmark::kMillisecond);

// From the open request to the first frame in the queue.
void BM_BootToFirstFrame(benchmark::State& st) {
    const std::wstring path = st.range(0) == 0 ? std::wstring(L"*VirtualCart_BootStub") : Wide(kBlitcook);
    Boot(path.c_str());
    for (auto _ : st) {
        Session_OpenSoftware(path.c_str());
        SKorvLockGuard lock(&g_session.runner->machineLock);
        g_session.runner->RunStep();
        benchmark::DoNotOptimize(Runner_OldestFrame(g_session.runner));
        Runner_PopFrame(g_session.runner);
    }
    Shutdown();
}
BENCHMARK(BM_BootToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
