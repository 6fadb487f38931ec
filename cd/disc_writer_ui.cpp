// Starting and ending a writing job: the menu actions, the output file, the progress prompt.
#include <cstdio>
#include <cwchar>
#include <string>

#include "cd/disc_writer.h"
#include "cd/disc_writer_internal.h"
#include "cd/image_generic.h"
#include "core/log.h"

// The single job slot. A non-null thread marks it as taken, and both prompt callbacks read it
// directly instead of their user argument.
SDiscWriterState g_discWriter;

namespace {

const wchar_t* const kColorPath = L"***(color=[1.0,1.0,0.0])*";
const wchar_t* const kColorDefault = L"***(color=default)*";

void NotifyKey(IDiscUiManager* ui, const char* key) { ui->Notify(ui->GetString(key).c_str()); }

void NotifyKeyPath(IDiscUiManager* ui, const char* key, const std::wstring& path, bool colored) {
    std::wstring text = ui->GetString(key) + L" ";
    text += colored ? kColorPath + path + kColorDefault : path;
    ui->Notify(text.c_str());
}

// After the join no other thread writes the state, so the caller may read the flags and release
// the file and source.
void StopWriterThread(SDiscWriterState& st) {
    if (!st.thread) return;
    AppThread_StopAndJoin(st.thread);
    delete st.thread;
    st.thread = nullptr;
}

// A missing file is no error: after a failure the writer thread may have deleted it already.
void DeleteIfExists(const std::wstring& path) {
    if (!path.empty() && File_Exists(path.c_str()) && !Plat_DeleteFile(path.c_str()))
        Log_PrintW(kLog_Error, L"Cannot delete the partial disc image '%ls'\n", path.c_str());
}

// Ends the job that sits in the slot: stops its thread, closes its file and removes the
// file unless it was complete. Answers whether a complete file was kept.
bool EndJob(SDiscWriterState& st) {
    // The join comes first, because until then the thread may still write to the file or change
    // the flags read next.
    StopWriterThread(st);
    bool complete = st.finished.load() && !st.failed.load();
    if (st.output) {
        // Closing flushes the last buffered bytes; a failure there loses data too.
        if (!st.output->Close()) {
            if (complete) Log_PrintW(kLog_Error, L"Disc image writer: closing '%ls' failed\n", st.outputPath.c_str());
            complete = false;
            // Lets DiscImg_PromptInput report a write failure instead of an abort when only the
            // closing went wrong.
            st.failed.store(true);
        }
        st.output.reset();
    }
    if (!complete) DeleteIfExists(st.outputPath);
    return complete;
}

}  // namespace

SDiscPhysicalDriveHooks g_discPhysicalHooks = {Disc_PhysicalDriveCount, Disc_OpenPhysicalDrive};

namespace {
bool NoSubchannel() { return false; }
bool NoPrePass() { return false; }
std::wstring NameUnchanged(const wchar_t* name) { return name != nullptr ? std::wstring(name) : std::wstring(); }
}  // namespace

SDiscWriterHost g_discWriterHost = {NoSubchannel, NoPrePass, NameUnchanged};

std::wstring Disc_PathWithoutExtension(const std::wstring& path) {
    // "a/b.c.cue" becomes "a/b.c", while "dir.v1/disc" stays whole because its last dot belongs to
    // the directory.
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos) return path;
    if (path.find_first_of(L"/\\", dot) != std::wstring::npos) return path;
    return path.substr(0, dot);
}

// A path that ends in a separator gives an empty name.
std::wstring Disc_PathFileName(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool DiscImg_IsFinished() { return g_discWriter.finished.load(); }
bool DiscImg_HasFailed() { return g_discWriter.failed.load(); }
bool DiscImg_IsJobActive() { return g_discWriter.thread != nullptr; }

void DiscImg_GetProgress(u64* progress, u64* total) {
    *progress = g_discWriter.progress.load();
    *total = g_discWriter.total.load();
}

// Runs on the UI side and fills the slot completely before the thread starts, as the thread reads
// source, output, path and options from it.
void DiscImg_StartWrite(IDiscUiManager* ui, std::shared_ptr<CKorvaneCDImageBase> source, u64 discHash,
                        const wchar_t* outputPath) {
    SDiscWriterState& st = g_discWriter;
    const std::wstring path = outputPath ? outputPath : L"";
    // Checked before anything else, so a refused request leaves a running job untouched.
    if (File_Exists(path.c_str())) {
        NotifyKeyPath(ui, "STR_CREATE_EXISTS", path, false);
        return;
    }
    // A job still in the slot is ended before its state is replaced: its thread must not
    // read a source or write a file that changes under it, and it leaves no partial file.
    if (st.thread) EndJob(st);

    auto output = std::make_shared<CKorvaneFile>();
    output->Open(path.c_str(), kFileMode_Write);
    if (!output->IsOpen()) {
        NotifyKeyPath(ui, "STR_CREATE_WRITEFAIL", path, false);
        return;
    }
    NotifyKeyPath(ui, "STR_CREATE_STATUS", path, true);
    st.output = output;
    st.progress.store(0);
    st.total.store(0);
    st.outputPath = path;
    st.finished.store(false);
    st.failed.store(false);
    st.source = std::move(source);
    st.discHash = discHash;
    // Read once per job, since the header, the track table and every sector must agree on whether
    // subchannel is present.
    st.keepSubchannel = g_discWriterHost.KeepsSubchannel();
    st.ui = ui;

    st.thread = new SAppThread;
    st.thread->procedure = DiscImg_WriterThread;
    st.thread->user = &st;
    // If the start fails, the prompt still opens with failed set. Its next input call then ends
    // the job, which closes and removes the empty file.
    if (!AppThread_Start(st.thread)) {
        delete st.thread;
        st.thread = nullptr;
        st.failed.store(true);
        Log_Print(kLog_Error, "Disc image writer thread could not be started.\n");
    }
    ui->OpenPrompt(DiscImg_PromptText, DiscImg_PromptInput, nullptr, kPromptHint_CancelOnly);
}

// Builds the prompt's text from the atomics alone and does not wait for the writer. A failed job
// shows the failure message in place of the percentage.
void DiscImg_PromptText(wchar_t* text, u32 capacity, void* user) {
    SDiscWriterState& st = g_discWriter;
    if (!text || capacity == 0) return;
    text[0] = 0;
    if (!st.ui) return;
    const std::wstring name = Disc_PathFileName(st.outputPath);
    if (st.failed.load()) {
        const std::wstring fail = st.ui->GetString("STR_CREATE_WRITEFAIL");
        std::swprintf(text, capacity, L"%ls %ls", fail.c_str(), name.c_str());
        return;
    }
    const u64 progress = st.progress.load(), total = st.total.load();
    // The total is 0 until the tables are written, which shows as 0.00%. 75000 of 300000 sectors
    // show as 25.00%.
    const f32 percent = total ? f32(f64(progress) / f64(total) * 100.0) : 0.0f;
    const std::wstring status = st.ui->GetString("STR_CREATE_STATUS");
    std::swprintf(text, capacity,
                  L"%ls\n***(color=[1.0,1.0,0.0])*%ls***(color=default)*\n***(color=[0.0,1.0,0.0])*%.02f%%***(color=default)*",
                  status.c_str(), name.c_str(), f64(percent));
}

// Answers false while the job goes on. A finished or failed job is ended by the next call whatever
// the input flags; a running one only by Back or Leave, which aborts it.
bool DiscImg_PromptInput(IDiscUiManager* ui, void* node, u32 inputFlags, void* user) {
    SDiscWriterState& st = g_discWriter;
    const bool done = st.finished.load() || st.failed.load();
    if (!(inputFlags & (kMenuInput_Back | kMenuInput_Leave)) && !done) return false;
    // Taken before EndJob and checked again afterwards, because closing the file can turn a
    // finished job into a failed one.
    const bool failed = st.failed.load();
    const bool complete = EndJob(st);
    if (complete)
        NotifyKeyPath(ui, "STR_CREATE_DONE", st.outputPath, true);
    else if (failed || st.failed.load())
        NotifyKeyPath(ui, "STR_CREATE_WRITEFAIL", st.outputPath, false);
    else
        NotifyKey(ui, "STR_CREATE_ABORT");
    // The slot is cleared only now: the notices above still need the path, and the source had to
    // outlive the thread.
    st.finished.store(false);
    st.failed.store(false);
    st.source.reset();
    st.outputPath.clear();
    st.ui = nullptr;
    ui->DismissPrompt();
    return true;
}

bool Disc_ConvertImage(IDiscUiManager* ui, CKorvaneBrowserInterface* browser, const wchar_t* path) {
    SDiscDescription desc;
    if (path && Disc_IsImagePath(path) && desc.LoadFromFile(path)) {
        // The hash stays 0 when the description lacks sessions, tracks or data files, and is put
        // back to 0 when hashing fails. The conversion goes ahead in either case.
        u64 hash = 0, dataBytes = 0;
        if (!desc.sessions.empty() && !desc.tracks.empty() && !desc.dataFiles.empty() &&
            !Disc_ComputeHash(&hash, &dataBytes, Disc_ReadTrackBytes, &desc, desc, desc.tracks, kDiscHashMaxBytesFile))
            hash = 0;
        auto image = std::make_shared<CKorvaneCDImageGeneric>(desc);
        // "game.cue" gives "game.korvimg" in the same directory.
        const std::wstring out = Disc_PathWithoutExtension(path) + L".korvimg";
        DiscImg_StartWrite(ui, image, hash, out.c_str());
    } else {
        ui->Notify(ui->GetString("STR_CREATE_FAILED_MOUNT").c_str());
    }
    return true;
}

u32 Disc_RipPhysicalDrive(IDiscUiManager* ui, CKorvaneBrowserInterface* browser, s32 selectedIndex) {
    if (selectedIndex < 0) return 0x2001;
    // An index past the end of the drive list is ignored without a notice.
    if (u32(selectedIndex) >= g_discPhysicalHooks.getDriveCount()) return 1;
    SDiscPhysicalDrive drive;
    if (!g_discPhysicalHooks.openDrive(u32(selectedIndex), &drive) || !drive.image) {
        ui->Notify(ui->GetString("STR_CREATE_FAILED_MOUNT").c_str());
        return 1;
    }
    u64 hash = 0, dataBytes = 0;
    // Hashing needs all three parts from the drive support. Without them, or when it fails, the
    // rip continues with hash 0.
    if (!drive.reader || !drive.description || !drive.tracks ||
        !Disc_ComputeHash(&hash, &dataBytes, drive.reader, drive.readerUser, *drive.description, *drive.tracks,
                          kDiscHashMaxBytesDrive))
        hash = 0;
    wchar_t name[64];
    // A hash of 0x1234 gives "phys_disc_0000000000001234.korvimg". Equal hashes give equal names,
    // so DiscImg_StartWrite refuses a second rip while the first file exists.
    std::swprintf(name, 64, L"phys_disc_%016llX.korvimg", static_cast<unsigned long long>(hash));
    const std::wstring path = g_discWriterHost.UserDataPath(name);
    DiscImg_StartWrite(ui, drive.image, hash, path.c_str());
    return 1;
}
