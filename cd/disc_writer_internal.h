#pragma once
// The one writing job's state, shared by the writer thread and the prompt.
#include <atomic>
#include <memory>
#include <string>

#include "cd/disc_image.h"
#include "cd/ui_iface.h"
#include "core/app_thread.h"
#include "core/file.h"

struct SDiscWriterState {
    std::shared_ptr<CKorvaneCDImageBase> source;
    std::shared_ptr<CKorvaneFile> output;
    std::wstring outputPath;
    u64 discHash = 0;
    bool keepSubchannel = false;
    IDiscUiManager* ui = nullptr;
    // Written by the writer thread, read by the prompt on the UI thread.
    std::atomic<u64> progress{0};
    std::atomic<u64> total{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
    SAppThread* thread = nullptr;
};

extern SDiscWriterState g_discWriter;
