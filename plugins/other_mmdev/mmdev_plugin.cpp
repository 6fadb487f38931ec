// Korvane_Other_MMDev: lists the PC's audio endpoints through Windows Core Audio, opens one (render
// endpoints in loopback, capture endpoints directly) and offers what it records as 16-bit stereo frames
// through the "MMDev_GetMMDevAPI" table.
#include <atomic>
#include <string>
#include <vector>

#include "cd/capture_api.h"
#include "plugins/common/plugin_api.h"
#include "plugins/other_mmdev/mmdev_ring.h"
#include "plugins/other_mmdev/mmdev_windows.h"

namespace {

const char kAuthor[] = "Korvane developers";
const char kDescription[] = "MM device extension component.";
const wchar_t kInvalidIndex[] = L"<invalid index>";
const wchar_t kEntryError[] = L"<error>";

// PKEY_Device_FriendlyName and the IEEE-float subformat, spelled out so no GUID library is needed.
const PROPERTYKEY kKeyFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr REFERENCE_TIME kBufferDuration = 100000;  // 10 ms in 100 ns units

// Argument of CaptureThread. Each thread has its own stop flag, so an older thread can be ended
// without touching a newer one. StopThread frees the record once the thread is gone.
struct SMMThread {
    HANDLE handle = nullptr;
    std::atomic<u8> stop{0};
};

const SPluginHostServices* g_host = nullptr;
// Number of KorvanePlugin_Init calls not yet matched by MM_Shutdown. The first fills g_table, and
// the last releases the Core Audio objects.
s64 g_loadRefs = 0;
// Set after a failed enumeration as well as a good one, so MM_EnumerateDevices does its work once
// and then repeats the stored answer until ReleaseAll clears this.
u8 g_enumerated = 0;
// -1 means there is no list, while 0 is a valid empty list that still counts as a successful
// enumeration.
s32 g_deviceCount = -1;
s32 g_defaultIndex = -1;
std::vector<std::wstring> g_names;
IMMDeviceEnumerator* g_enumerator = nullptr;
IMMDeviceCollection* g_collection = nullptr;
s32 g_openRefs = 0;
IMMDevice* g_device = nullptr;
IAudioClient* g_client = nullptr;
IAudioCaptureClient* g_capture = nullptr;
WAVEFORMATEX* g_mixFormat = nullptr;
u8 g_loopback = 0;
u32 g_bytesPerFrame = 0;
UINT32 g_endpointFrames = 0;
// Auto-reset event that Core Audio signals when a packet is ready. It has to outlive the capture
// thread, which waits on it.
HANDLE g_event = nullptr;
CMMDevCaptureRing g_ring;
SMMThread* g_thread = nullptr;
SMMDevAPI g_table = {};

// COM is initialised on every thread that makes Core Audio calls (the host's calling threads and the
// capture thread), once per thread, and released when the thread ends.
struct SComThreadScope {
    bool initialised = false;
    SComThreadScope() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        initialised = SUCCEEDED(hr);  // S_OK or S_FALSE; a thread already in another mode keeps it
    }
    ~SComThreadScope() {
        if (initialised) CoUninitialize();
    }
};
void EnsureCom() { thread_local SComThreadScope scope; }

template <typename T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The capture client behind the ring's packet interface.
class CCoreAudioPacketSource : public IMMDevPacketSource {
public:
    explicit CCoreAudioPacketSource(IAudioCaptureClient* capture) : m_capture(capture) {}
    // GetBuffer reports an empty queue with a success code and zero frames, so true does not
    // promise data; CaptureTurn checks the frame count.
    bool NextPacket(const u8** data, u32* frames, bool* silent) override {
        BYTE* p = nullptr;
        UINT32 n = 0;
        DWORD flags = 0;
        if (FAILED(m_capture->GetBuffer(&p, &n, &flags, nullptr, nullptr))) return false;
        *data = p;
        *frames = n;
        *silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        return true;
    }
    void ReleasePacket(u32 frames) override { m_capture->ReleaseBuffer(frames); }

private:
    IAudioCaptureClient* m_capture;
};

DWORD WINAPI CaptureThread(void* user) {
    SMMThread* t = (SMMThread*)user;
    EnsureCom();
    g_ring.ResetWritePosition();
    CCoreAudioPacketSource source(g_capture);
    while (!t->stop.load()) {
        // The wait ends after 4 ms even without a signal, so the stop flag is still looked at when
        // the endpoint delivers nothing. Each pass takes at most one packet.
        WaitForSingleObject(g_event, 4);
        g_ring.CaptureTurn(&source);
    }
    return 0;
}

// Ends the thread, frees its record and nulls the caller's pointer. The wait has no time limit, so
// this must not run on the capture thread itself, and the record may be deleted only after it
// because the thread reads stop from it. A record whose thread was never created has a null handle
// and is just deleted.
void StopThread(SMMThread*& t) {
    if (!t) return;
    t->stop = 1;
    if (t->handle) {
        WaitForSingleObject(t->handle, INFINITE);
        CloseHandle(t->handle);
    }
    delete t;
    t = nullptr;
}

// Drops the open endpoint whatever the open count is, and copes with one that is only half set up,
// since each object is tested before release. The thread goes first because it uses g_capture and
// g_event without a lock.
void ReleaseOpenDevice() {
    g_openRefs = 0;
    g_loopback = 0;
    StopThread(g_thread);
    if (g_client) g_client->Stop();
    SafeRelease(g_capture);
    SafeRelease(g_client);
    SafeRelease(g_device);
    if (g_mixFormat) CoTaskMemFree(g_mixFormat);
    g_mixFormat = nullptr;
    if (g_event) CloseHandle(g_event);
    g_event = nullptr;
    g_ring.Close();
}

void ReleaseAll() {
    ReleaseOpenDevice();
    SafeRelease(g_collection);
    SafeRelease(g_enumerator);
    g_enumerated = 0;
    g_names.clear();
    g_deviceCount = -1;
    g_defaultIndex = -1;
}

// --- The table ---

bool MM_EnumerateDevices() {
    if (g_enumerated) return g_deviceCount >= 0;
    EnsureCom();
    ReleaseAll();
    UINT count = 0;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), (void**)&g_enumerator)) ||
        FAILED(g_enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &g_collection)) ||
        FAILED(g_collection->GetCount(&count))) {
        g_enumerated = 1;
        g_deviceCount = -1;
        return false;
    }
    IMMDevice* defaultDevice = nullptr;
    LPWSTR defaultId = nullptr;
    // Only the default capture endpoint is looked up, although the list holds render endpoints
    // too. Without one, defaultId stays null and the fallback after the loop picks entry 0.
    if (SUCCEEDED(g_enumerator->GetDefaultAudioEndpoint(eCapture, eMultimedia, &defaultDevice)))
        defaultDevice->GetId(&defaultId);
    g_deviceCount = (s32)count;
    // Every turn appends exactly one name, a placeholder on failure, so that a position in g_names
    // equals the index in g_collection that StartCapture uses.
    for (UINT i = 0; i < count; ++i) {
        std::wstring text;
        bool ok = false;
        IMMDevice* item = nullptr;
        LPWSTR id = nullptr;
        if (SUCCEEDED(g_collection->Item(i, &item)) && SUCCEEDED(item->GetId(&id))) {
            if (defaultId && wcscmp(id, defaultId) == 0) g_defaultIndex = (s32)i;
            IPropertyStore* store = nullptr;
            const HRESULT hr = item->OpenPropertyStore(STGM_READ, &store);
            SafeRelease(item);
            if (SUCCEEDED(hr)) {
                PROPVARIANT value;
                PropVariantInit(&value);
                if (SUCCEEDED(store->GetValue(kKeyFriendlyName, &value))) {
                    ok = MMDev_FormatDeviceName(text, value.vt == VT_LPWSTR ? value.pwszVal : nullptr, id);
                    PropVariantClear(&value);
                }
                SafeRelease(store);
            }
        }
        SafeRelease(item);
        if (id) CoTaskMemFree(id);
        if (ok) {
            if (g_host && g_host->Log_PrintW) g_host->Log_PrintW(0, L"Audio capture device %i: %ls\n", (int)i, text.c_str());
            g_names.push_back(text);
        } else {
            g_names.push_back(kEntryError);
        }
    }
    if (defaultId) CoTaskMemFree(defaultId);
    SafeRelease(defaultDevice);
    if (g_defaultIndex < 0 && count >= 1) g_defaultIndex = 0;
    g_enumerated = 1;
    return true;
}

s32 MM_GetDeviceCount() { return g_deviceCount; }

// A negative index selects the default device. The returned name belongs to g_names and is good
// until ReleaseAll clears the list.
const wchar_t* MM_GetDeviceName(s32 index) {
    if (index < 0) index = g_defaultIndex;
    if (index < 0 || index >= (s32)g_names.size()) return kInvalidIndex;
    return g_names[(size_t)index].c_str();
}

s32 MM_GetDefaultDeviceIndex() { return g_defaultIndex; }

// Builds the whole capture chain for one endpoint. On failure it returns at once and leaves what
// it has created in the globals; MM_OpenDevice then cleans up through MM_CloseDevice.
bool StartCapture(s32 index) {
    if (index < 0 || index >= g_deviceCount) index = g_defaultIndex;
    // The index is tested again because the default itself is -1 when the list is empty.
    if (g_client || g_deviceCount < 0 || index < 0 || index >= g_deviceCount || !g_collection) return false;
    g_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_event) return false;
    if (FAILED(g_collection->Item((UINT)index, &g_device))) return false;
    if (FAILED(g_device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, (void**)&g_client)))
        return false;
    if (FAILED(g_client->GetMixFormat(&g_mixFormat))) return false;
    IMMEndpoint* endpoint = nullptr;
    // Stays at capture if the endpoint interface cannot be had, so loopback is requested only for
    // a confirmed render endpoint.
    EDataFlow flow = eCapture;
    if (SUCCEEDED(g_device->QueryInterface(__uuidof(IMMEndpoint), (void**)&endpoint))) {
        endpoint->GetDataFlow(&flow);
        SafeRelease(endpoint);
    }
    g_loopback = flow == eRender ? 1 : 0;
    g_bytesPerFrame = (u32)g_mixFormat->wBitsPerSample * g_mixFormat->nChannels / 8;
    DWORD streamFlags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
    if (g_loopback) streamFlags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
    if (FAILED(g_client->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, kBufferDuration, 0, g_mixFormat, nullptr)))
        return false;
    if (FAILED(g_client->GetBufferSize(&g_endpointFrames))) return false;
    // An event-driven stream needs its event before Start, which fails otherwise.
    if (FAILED(g_client->SetEventHandle(g_event))) return false;
    if (FAILED(g_client->GetService(__uuidof(IAudioCaptureClient), (void**)&g_capture))) return false;

    SMMDevFormat format;
    format.sampleRate = g_mixFormat->nSamplesPerSec;
    format.channels = g_mixFormat->nChannels;
    format.bitsPerSample = g_mixFormat->wBitsPerSample;
    format.isFloat = g_mixFormat->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // The extensible header adds 22 bytes after WAVEFORMATEX, so cbSize has to cover them before
    // SubFormat may be read.
    if (g_mixFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE && g_mixFormat->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE* ext = (const WAVEFORMATEXTENSIBLE*)g_mixFormat;
        format.isFloat = IsEqualGUID(ext->SubFormat, kSubtypeIeeeFloat) != 0;
    }
    // The ring has to be sized before the thread starts, because CaptureTurn discards packets
    // while the ring is closed.
    g_ring.Open(format);
    if (FAILED(g_client->Start())) return false;

    SMMThread* older = g_thread;
    g_thread = new SMMThread();
    g_thread->handle = CreateThread(nullptr, 0, CaptureThread, g_thread, 0, nullptr);
    StopThread(older);
    return g_thread->handle != nullptr;
}

void MM_CloseDevice();

// Opens are counted. While an endpoint is open, further calls succeed without looking at index and
// keep the endpoint already in use; each needs its own MM_CloseDevice.
bool MM_OpenDevice(s32 index) {
    EnsureCom();
    if (++g_openRefs > 1) return true;
    if (StartCapture(index)) return true;
    // The count is 1 here, so this brings it to 0 and releases whatever StartCapture left behind.
    MM_CloseDevice();
    return false;
}

void MM_CloseDevice() {
    // A surplus close takes the count below zero; ReleaseOpenDevice puts it back to 0, so the next
    // open counts from there.
    if (--g_openRefs >= 1) return;
    EnsureCom();
    ReleaseOpenDevice();
}

bool MM_IsLoopback() { return g_loopback != 0; }

u32 MM_GetSampleRate() { return g_mixFormat ? g_mixFormat->nSamplesPerSec : 0; }

u32 MM_ReadFrames(s16* out, s32 wanted, s32 maxFrames, bool fixedCount) {
    if (!g_client) return 0;
    return g_ring.ReadFrames(out, wanted, maxFrames, fixedCount);
}

// --- Slots ---

s32 MM_GetKind() { return (s32)kPluginKind_Other; }
const char* MM_GetAuthor() { return kAuthor; }
const char* MM_GetDescription() { return kDescription; }
void MM_SetWindow(HWND, uintptr_t, HINSTANCE) {}

const void* MM_GetExtension(const char* name, s32) {
    return name && strcmp(name, KORV_EXT_MMDEV) == 0 ? &g_table : nullptr;
}

// Something of Core Audio is held (a list or an open endpoint).
bool HoldsCoreAudio() { return g_enumerator || g_collection || g_device || g_client || g_capture || g_thread; }

void MM_Shutdown() {
    if (--g_loadRefs > 0) return;
    g_loadRefs = 0;
    // COM is joined on this thread only when there is something to release: the thread's COM record
    // keeps this library loaded until the thread ends, so a load that never used Core Audio (the
    // plug-in list reading its kind) would otherwise leave the library and COM in the process.
    if (HoldsCoreAudio()) EnsureCom();
    ReleaseAll();
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    g_host = services;
    Plugin_ZeroSlots(record, kPluginSlotOffset_Video, offsetof(SPluginInterface, reservedNet1) + 24);
    Plugin_ZeroSlots(record, offsetof(SPluginInterface, GetRequiredKinds), sizeof(SPluginInterface) - 8);
    record->GetKind = MM_GetKind;
    record->GetAuthor = MM_GetAuthor;
    record->GetDescription = MM_GetDescription;
    record->SetWindow = MM_SetWindow;
    record->GetExtension = MM_GetExtension;
    record->Shutdown = MM_Shutdown;
    // The table is shared by all loads, so it is filled on the first only, while the record's
    // slots are set on each call.
    if (++g_loadRefs == 1) {
        g_table.EnumerateDevices = MM_EnumerateDevices;
        g_table.GetDeviceCount = MM_GetDeviceCount;
        g_table.GetDeviceName = MM_GetDeviceName;
        g_table.GetDefaultDeviceIndex = MM_GetDefaultDeviceIndex;
        g_table.OpenDevice = MM_OpenDevice;
        g_table.CloseDevice = MM_CloseDevice;
        g_table.IsLoopback = MM_IsLoopback;
        g_table.GetSampleRate = MM_GetSampleRate;
        g_table.ReadFrames = MM_ReadFrames;
    }
    return true;
}
