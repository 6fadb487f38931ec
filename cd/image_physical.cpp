/*
 * Presents a disc in a local CD-ROM drive as a disc image. The constructor opens the device and
 * parses the full table of contents into sessions and tracks; a seek then only moves the current
 * address, and the drive is read when sector or subchannel data is asked for. One buffer holds the
 * last sector with its subchannel, so both getters share a read, and the hash reader goes through
 * the same position and buffer. The rest keeps the list of drives and opens one of them by index.
 */
#include "cd/image_physical.h"

#include <algorithm>
#include <cstring>

#include "cd/cdrom_device.h"
#include "cd/disc_writer.h"
#include "core/log.h"

namespace {

// A drive's table holds at most 99 tracks; sessions are numbered by a byte.
constexpr u32 kMaxTrackPoint = 99;

SDiscTrack NewTrack() {
    SDiscTrack t;
    t.dataFile = -1;
    t.subchannelFile = -1;
    return t;
}

}  // namespace

// A failed open leaves m_device null and m_tableRead false; nothing is thrown, so callers must ask
// TableRead() before they use the image.
CJaguarButchImagePhysical::CJaguarButchImagePhysical(const wchar_t* devicePath) {
    const SCdromDeviceApi* api = Cdrom_DeviceApi();
    m_device = devicePath ? api->Open(devicePath) : nullptr;
    if (!m_device) return;
    m_tableRead = ReadTable();
}

CJaguarButchImagePhysical::~CJaguarButchImagePhysical() {
    if (m_device) Cdrom_DeviceApi()->Close(m_device);
}

bool CJaguarButchImagePhysical::ReadTable() {
    const SCdromDeviceApi* api = Cdrom_DeviceApi();
    u8 toc[kCdromTocBytes];
    if (!api->ReadToc(m_device, toc, sizeof(toc))) {
        Log_Print(kLog_Error, "IOCTL_CDROM_READ_TOC failed: %08X\n", api->LastError());
        return false;
    }
    u8 full[kCdromTocBytes] = {};
    u32 returned = 0;
    if (!api->ReadFullToc(m_device, full, sizeof(full), &returned)) {
        Log_Print(kLog_Error, "IOCTL_CDROM_READ_TOC_EX failed: %08X\n", api->LastError());
        return false;
    }
    // The length counts the bytes after itself; only descriptors the drive really returned are read.
    const u32 length = static_cast<u32>(full[0]) << 8 | full[1];
    // The length also counts the two bytes that follow it, hence the minus 2: with 11-byte
    // descriptors a length of 46 gives (46 - 2) / 11 = 4.
    u32 n = length >= 2 ? (length - 2) / kCdromFullTocDescriptorBytes : 0;
    returned = std::min<u32>(returned, sizeof(full));
    // A drive may announce a longer table than it delivered, so the count is capped again by the
    // bytes returned, less the 4-byte header.
    n = std::min<u32>(n, returned >= 4 ? (returned - 4) / kCdromFullTocDescriptorBytes : 0);
    if (!api->SetMaxSpeed(m_device)) Log_Print(kLog_Error, "IOCTL_CDROM_SET_SPEED failed: %08X\n", api->LastError());

    for (u32 i = 0; i < n; i++) {
        const u8* d = full + 4 + i * kCdromFullTocDescriptorBytes;
        const u32 session = d[0];
        if (session == 0) continue;
        const u32 point = d[3];
        // Minutes, seconds and frames become one address at 75 frames a second: 0:02:00 gives 150.
        // For points 0xA0 and 0xA1 the same bytes carry a track number, and this value is not
        // used.
        const s32 a = (d[8] * 60 + d[9]) * 75 + d[10];
        // The list grows to the highest session number seen. A new session starts with lead-out
        // -1, which the check after the loop takes as "no lead-out seen".
        if (m_desc.sessions.size() < session) m_desc.sessions.resize(session, SDiscSession{0, 0, -1});
        SDiscSession& s = m_desc.sessions[session - 1];
        if (point >= 1 && point <= kMaxTrackPoint) {
            if (m_desc.tracks.size() < point) m_desc.tracks.resize(point, NewTrack());
            SDiscTrack& t = m_desc.tracks[point - 1];
            t.startAddress = a;
            t.number = static_cast<s32>(point);
            t.sectorSize = kDiscSectorBytes;
            t.session = static_cast<s32>(session - 1);
            t.audio = 1;
        } else if (point == 0xA0) {
            s.firstTrack = d[8];
        } else if (point == 0xA1) {
            s.lastTrack = d[8];
        } else if (point == 0xA2) {
            s.leadOut = a;
        }
    }
    // Without a lead-out a session has no end: its tracks would have negative lengths and the disc no
    // last address. Such a table is refused.
    for (size_t i = 0; i < m_desc.sessions.size(); i++) {
        if (m_desc.sessions[i].leadOut < 0) {
            Log_Print(kLog_Error, "Physical disc: session %i has no lead-out in its table of contents.\n",
                      static_cast<int>(i + 1));
            return false;
        }
    }
    // A track ends where the next track of its session starts, and a session's last track ends at
    // the lead-out. Starts of 150 and 20150 with a lead-out of 50150 give 20000 and 30000 sectors.
    for (size_t i = 0; i < m_desc.tracks.size(); i++) {
        SDiscTrack& t = m_desc.tracks[i];
        const u32 s = static_cast<u32>(t.session);
        s32 end = s < m_desc.sessions.size() ? m_desc.sessions[s].leadOut : t.startAddress;
        if (i + 1 < m_desc.tracks.size() && m_desc.tracks[i + 1].session == t.session)
            end = m_desc.tracks[i + 1].startAddress;
        t.sectorCount = end - t.startAddress;
    }
    // The largest lead-out is the first address past the disc. All lead-outs are zero or more by
    // now, so the casts keep their values.
    m_discEnd = 0;
    for (const SDiscSession& s : m_desc.sessions)
        m_discEnd = std::max<u64>(m_discEnd, static_cast<u64>(static_cast<s64>(s.leadOut)));
    return true;
}

u32 CJaguarButchImagePhysical::GetSessionTrackCount(u32 session) {
    if (session >= m_desc.sessions.size()) return 0;
    const SDiscSession& s = m_desc.sessions[session];
    return static_cast<u32>(s.lastTrack - s.firstTrack + 1);
}

u32 CJaguarButchImagePhysical::GetSessionFirstTrack(u32 session) {
    return session < m_desc.sessions.size() ? static_cast<u32>(m_desc.sessions[session].firstTrack) : 0;
}

void CJaguarButchImagePhysical::GetSessionTracks(s32* first, s32* last, u32 session) {
    *first = *last = 0;
    if (session >= m_desc.sessions.size()) return;
    *first = m_desc.sessions[session].firstTrack;
    *last = m_desc.sessions[session].lastTrack;
}

void CJaguarButchImagePhysical::GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) {
    const s32 a = session < m_desc.sessions.size() ? m_desc.sessions[session].leadOut : 0;
    Disc_AddressToMsf(static_cast<u32>(std::max(a, 0)), minutes, seconds, frames);
}

void CJaguarButchImagePhysical::GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) {
    const s32 a = track < m_desc.tracks.size() ? m_desc.tracks[track].startAddress : 0;
    Disc_AddressToMsf(static_cast<u32>(std::max(a, 0)), minutes, seconds, frames);
}

u32 CJaguarButchImagePhysical::GetTrackSession(u32 track) {
    return track < m_desc.tracks.size() ? static_cast<u32>(m_desc.tracks[track].session) : 0;
}

// An address past the end is refused but still moves the position to the last sector: with
// m_discEnd 300000, seeking 300000 returns false and leaves 299999.
bool CJaguarButchImagePhysical::SeekSector(u32 address) {
    m_current = static_cast<u32>(std::min<u64>(address, m_discEnd ? m_discEnd - 1 : 0));
    return address < m_discEnd;
}

// The address is marked as buffered before the read, so a failed sector is served as zeros and not
// read again until another one has been buffered. m_readError follows the latest read, which makes
// IsReady() recover after a good one.
void CJaguarButchImagePhysical::ReadRawSector() {
    const s64 a = m_current;
    if (m_bufferedFirst <= a && a <= m_bufferedLast) return;
    m_bufferedFirst = static_cast<s32>(a);
    m_bufferedLast = static_cast<s32>(std::min<s64>(a, static_cast<s64>(m_discEnd) - 1));
    // On an empty disc m_bufferedLast is -1 and the difference is 0; the lower limit keeps the
    // request at one sector.
    const u32 count = static_cast<u32>(std::max<s64>(m_bufferedLast - a + 1, 1));
    // Disc addresses start 150 frames before logical sector 0, and the device control takes its
    // offset in units of 2048 bytes even for raw sectors. Address 250 gives 100 * 2048 = 204800.
    const u64 offset = static_cast<u64>(std::max<s64>(a - 150, 0)) * 2048;
    u32 returned = 0;
    const bool ok = m_device && Cdrom_DeviceApi()->RawRead(m_device, offset, count, m_sector, sizeof(m_sector), &returned);
    m_readError = !ok;
    if (!ok) returned = 0;
    // Zeroing the tail after a short read keeps bytes of the previous sector from showing through.
    if (returned < sizeof(m_sector)) std::memset(m_sector + returned, 0, sizeof(m_sector) - returned);
}

// The pointer leads into m_sector, so its contents change with the next read of another address.
const u8* CJaguarButchImagePhysical::GetSectorData() {
    ReadRawSector();
    return m_sector + static_cast<size_t>(m_current - static_cast<u32>(m_bufferedFirst)) * kDiscSectorWithSubBytes;
}

const u8* CJaguarButchImagePhysical::GetSubchannelData() { return GetSectorData() + kDiscSectorBytes; }

// back is counted in bytes and moves the start earlier by whole sectors: with 2352-byte sectors,
// back 0 starts at the track start minus 5 and back 2352 at minus 6. Returns the bytes copied, or
// 0 when there is nothing to copy.
s64 CJaguarButchImagePhysical::ReadHashBytes(u8* dst, const SDiscTrack* track, s64 back, s64 bytes, s64 max,
                                             void* user) {
    CJaguarButchImagePhysical* image = static_cast<CJaguarButchImagePhysical*>(user);
    const s64 z = track->sectorSize;
    if (z <= 0) return 0;
    // The drive is read from six sectors before the track (five more than the file reader).
    const s64 first = track->startAddress - (5 * z + back) / z;
    // The smallest of the request, what the track holds beyond back, and the room in dst.
    const s64 n = std::min({bytes, z * track->sectorCount - back, max});
    if (n <= 0) return 0;
    // Hashing moves the shared position, so it is put back after the loop.
    const u32 remembered = image->m_current;
    s64 copied = 0;
    for (s64 a = first; copied < n; a++) {
        // Addresses before the disc start are clamped, so sector 0 is copied again for each
        // negative one.
        image->SeekSector(static_cast<u32>(std::max<s64>(a, 0)));
        const u8* data = image->GetSectorData();
        if (!data) return 0;
        const s64 k = std::min(n - copied, z);
        std::memcpy(dst + copied, data, static_cast<size_t>(k));
        copied += k;
    }
    image->SeekSector(remembered);
    return n;
}

// ---- Drive list ----

namespace {
std::vector<SDiscPhysicalDriveRecord> g_drives;
bool g_drivesListed = false;
}  // namespace

// The flag is set before the scan, so a computer without drives is not scanned on each call. The
// returned reference is to the shared list, which Disc_ForgetPhysicalDrives empties.
const std::vector<SDiscPhysicalDriveRecord>& Disc_ListPhysicalDrives() {
    if (g_drivesListed) return g_drives;
    g_drivesListed = true;
    const SCdromDeviceApi* api = Cdrom_DeviceApi();
    for (wchar_t c = L'A'; c <= L'Z'; c++) {
        const wchar_t root[3] = {c, L':', 0};
        if (!api->IsCdromDrive(root)) continue;
        SDiscPhysicalDriveRecord r;
        r.devicePath = std::wstring(L"\\\\.\\") + root;
        r.label = root;
        g_drives.push_back(r);
    }
    return g_drives;
}

u32 Disc_PhysicalDriveCount() { return static_cast<u32>(Disc_ListPhysicalDrives().size()); }

bool Disc_OpenPhysicalDrive(u32 index, SDiscPhysicalDrive* out) {
    const std::vector<SDiscPhysicalDriveRecord>& drives = Disc_ListPhysicalDrives();
    if (index >= drives.size()) return false;
    auto image = std::make_shared<CJaguarButchImagePhysical>(drives[index].devicePath.c_str());
    if (!image->TableRead()) {
        Log_PrintW(kLog_Error, L"Failed to mount device path: %ls\n", drives[index].devicePath.c_str());
        return false;
    }
    // The reader's user pointer, the description and the tracks all point into the image, so they
    // last only as long as out->image or another owner holds it. They are set before the move,
    // which leaves the local pointer null.
    out->reader = CJaguarButchImagePhysical::ReadHashBytes;
    out->readerUser = image.get();
    out->description = &image->Description();
    out->tracks = &image->Description().tracks;
    out->image = std::move(image);
    return true;
}

void Disc_ForgetPhysicalDrives() {
    g_drives.clear();
    g_drivesListed = false;
}
