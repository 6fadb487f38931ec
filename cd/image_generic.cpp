/*
 * Lays the tracks of a description along one line of sector addresses and serves them from two
 * memory windows. SeekSector clamps the address and has EnsureCovered pick a window or post a
 * fill; GetSectorData and GetSubchannelData go through CurrentSlot, which waits until the window
 * is filled. ThreadProc takes the posted request and FillWindow follows the address map to read
 * the sectors and their subchannel. m_busy hands a window from one side to the other, while
 * m_currentWindow and m_currentSector have no lock, so seeks and reads belong on one consumer
 * thread.
 */
#include "cd/image_generic.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace {
constexpr u32 kWaitMs = 4;
// Map bytes hold a track index, so real indexes must stay below this value.
constexpr u8 kNoTrack = 0xFF;
}  // namespace

// The thread starts last: it needs the map and both windows, and the CD+G pass moves the read
// positions of data files that the thread uses from then on.
CKorvaneCDImageGeneric::CKorvaneCDImageGeneric(const SDiscDescription& desc) : m_desc(desc) {
    m_requestEvent = Plat_CreateEvent(false, false);
    m_doneEvent = Plat_CreateEvent(false, false);

    for (const SDiscTrack& t : m_desc.tracks) {
        const u32 end = u32(t.startAddress) + u32(t.sectorCount);
        if (end > m_totalSectors) m_totalSectors = end;
    }

    // Map every address to its track; the part of a track's file before its own data is
    // served as that track's pregap, back to the end of the previous track.
    m_trackMap.reset(new u8[m_totalSectors ? m_totalSectors : 1]);
    std::memset(m_trackMap.get(), kNoTrack, m_totalSectors ? m_totalSectors : 1);
    s64 prevEnd = 0;
    for (size_t i = 0; i < m_desc.tracks.size(); ++i) {
        const SDiscTrack& t = m_desc.tracks[i];
        // With startAddress 1000 and 150 sectors of file before the track's data, lo is 850. If
        // the previous track ends at 900, lo becomes 900. prevEnd starts at 0, which also keeps
        // the index from going negative.
        s64 lo = s64(t.startAddress) - s64(t.fileOffset / u64(t.sectorSize));
        if (lo < prevEnd) lo = prevEnd;
        const s64 end = s64(t.startAddress) + t.sectorCount;
        for (s64 a = lo; a < end; ++a) m_trackMap[size_t(a)] = u8(i);
        prevEnd = end;
    }

    PrepareSectorBuffer();
    m_slotBytes = std::max(m_bufferSize, kDiscSectorBytes);
    for (SWindow& w : m_windows)
        w.bytes.reset(new u8[size_t(kWindowSectors) * (m_slotBytes + kDiscSubchannelBytes)]());

    for (size_t i = 0; i < m_desc.tracks.size(); ++i) {
        SDiscTrack& t = m_desc.tracks[i];
        if ((t.flags & kDiscTrackFlag_RawCdg) && t.dataFile >= 0 && t.sectorSize == s32(kDiscSectorWithSubBytes))
            ReorderCdgSubchannel(t, i);
    }

    m_thread.procedure = ThreadProc;
    m_thread.user = this;
    if (!AppThread_Start(&m_thread)) Log_Print(kLog_Error, "Disc read-ahead thread could not be started.\n");
}

CKorvaneCDImageGeneric::~CKorvaneCDImageGeneric() {
    // The thread waits on one event, sets the other and writes into the windows, so it must be
    // gone before any of them is destroyed.
    if (m_thread.thread) AppThread_StopAndJoin(&m_thread);
    Plat_DestroyEvent(m_requestEvent);
    Plat_DestroyEvent(m_doneEvent);
}

void CKorvaneCDImageGeneric::ReorderCdgSubchannel(SDiscTrack& t, size_t trackIndex) {
    // CD+G subcode is recorded with its R-W symbols interleaved across packs; the image
    // serves it de-interleaved, with P and Q left where they were recorded.
    s64 end;
    if (trackIndex + 1 < m_desc.tracks.size())
        end = m_desc.tracks[trackIndex + 1].startAddress;
    else
        end = m_desc.sessions[size_t(t.session)].leadOut;
    // Covers the gap up to the next track or the lead-out when that reaches beyond the track's own
    // sectors.
    const s64 n64 = std::max<s64>(t.sectorCount, end - t.startAddress);
    if (n64 <= 0 || n64 > kDiscMaxSectors) return;
    const size_t n = size_t(n64);
    std::unique_ptr<u8[]> raw(new u8[n * 96]());
    CKorvaneFile* file = m_desc.dataFiles[size_t(t.dataFile)].get();
    for (size_t k = 0; k < n; ++k) {
        if (!file->Seek(t.fileOffset + kDiscSectorBytes + u64(k) * kDiscSectorWithSubBytes)) break;
        // Blocks that could not be read stay zero and still take part in the reordering.
        if (file->Read(&raw[k * 96], 96) != 96) break;
    }
    // A symbol moves at most 7 packs of 24 bytes onward, so the last pack, 4n - 1, writes into
    // pack 4n + 6. Four more sectors, or 16 packs, leave room for that.
    std::shared_ptr<u8[]> out(new u8[(n + 4) * 96]());
    static constexpr u8 kSigma[24] = {0, 18, 5, 23, 4, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1, 19, 20, 21, 22, 3};
    // Symbol d of pack p comes from position kSigma[d] and lands d % 8 packs later. For p = 0 and
    // d = 1, raw[18] goes to out[25]. The mask keeps the low six bits only, since P and Q are
    // merged in below without moving.
    for (size_t p = 0; p < 4 * n; ++p)
        for (u32 d = 0; d < 24; ++d) out[(p + (d % 8)) * 24 + d] = raw[p * 24 + kSigma[d]] & 0x3F;
    for (size_t k = 0; k < n * 96; ++k) out[k] |= raw[k] & 0xC0;
    t.subchannel = out;
    t.subchannelBlocks = u32(n + 4);
    file->Seek(0);
}

u32 CKorvaneCDImageGeneric::GetTrackSectorSize(u32 track) {
    return track < m_desc.tracks.size() ? u32(m_desc.tracks[track].sectorSize) : 0;
}

u32 CKorvaneCDImageGeneric::GetSessionTrackCount(u32 session) {
    if (session >= m_desc.sessions.size()) return 0;
    // Both ends are inclusive: tracks 3 to 5 make 3.
    return u32(m_desc.sessions[session].lastTrack - m_desc.sessions[session].firstTrack + 1);
}

u32 CKorvaneCDImageGeneric::GetSessionFirstTrack(u32 session) {
    return session < m_desc.sessions.size() ? u32(m_desc.sessions[session].firstTrack) : 0;
}

void CKorvaneCDImageGeneric::GetSessionTracks(s32* first, s32* last, u32 session) {
    *first = *last = 0;
    if (session >= m_desc.sessions.size()) return;
    *first = m_desc.sessions[session].firstTrack;
    *last = m_desc.sessions[session].lastTrack;
}

void CKorvaneCDImageGeneric::GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) {
    const s32 a = session < m_desc.sessions.size() ? m_desc.sessions[session].leadOut : 0;
    Disc_AddressToMsf(u32(a), minutes, seconds, frames);
}

void CKorvaneCDImageGeneric::GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) {
    const s32 a = track < m_desc.tracks.size() ? m_desc.tracks[track].startAddress : 0;
    Disc_AddressToMsf(u32(a), minutes, seconds, frames);
}

u32 CKorvaneCDImageGeneric::GetTrackSession(u32 track) {
    return track < m_desc.tracks.size() ? u32(m_desc.tracks[track].session) : 0;
}

// An address past the end still moves the position, to the last sector, and returns false. The
// seek may start a fill but does not wait for the sector asked for unless an earlier fill is in
// the way.
bool CKorvaneCDImageGeneric::SeekSector(u32 address) {
    m_currentSector = std::min(address, m_totalSectors ? m_totalSectors - 1 : 0);
    EnsureCovered(m_currentSector);
    return address < m_totalSectors;
}

// The flag decides; the event only shortens the sleep, so a missed signal costs one timeout at
// most.
void CKorvaneCDImageGeneric::WaitWhileBusy() {
    while (m_busy.load(std::memory_order_acquire)) Plat_WaitEvent(m_doneEvent, kWaitMs);
}

// Call only while m_busy is clear, because the thread reads both request fields without a lock
// during a fill.
void CKorvaneCDImageGeneric::RequestFill(s32 first, u32 window) {
    m_requestFirst = first;
    m_requestWindow = window;
    m_busy.store(true, std::memory_order_release);
    Plat_SetEvent(m_requestEvent);
}

// Keeps the current window on the address and the other one ahead of it. With 100 to 115 in the
// current window, address 108 is the first to request a fill, from 115 into the other window.
// Address 116 then switches to that window, and 123 requests the next fill from 130 into the
// window just left.
void CKorvaneCDImageGeneric::EnsureCovered(u32 address) {
    const s64 a = address;
    SWindow& cur = m_windows[m_currentWindow];
    const u32 otherIndex = m_currentWindow ^ 1;
    SWindow& other = m_windows[otherIndex];
    // A fill of the current window may still be changing its range and bytes; a fill of the other
    // window need not hold up the consumer.
    if (m_requestWindow == m_currentWindow) WaitWhileBusy();
    const s32 curFirst = cur.first.load(std::memory_order_relaxed);
    const s32 curLast = cur.last.load(std::memory_order_relaxed);
    if (curFirst <= a && a <= curLast) {
        if (u32(a - curFirst) < 8) return;
        // The unsigned difference turns an address before the other window into a huge number, so
        // one comparison tests both ends.
        if (u32(a - other.first.load(std::memory_order_relaxed)) < 8) return;
        // The same request again would refill the other window with the same sectors:
        // leave a pending or finished fill from the current window's last sector alone.
        if (m_busy.load(std::memory_order_acquire)) {
            if (m_requestWindow == otherIndex && m_requestFirst == curLast) return;
            WaitWhileBusy();  // one fill runs at a time
        } else if (other.first.load(std::memory_order_relaxed) == curLast) {
            return;
        }
        RequestFill(curLast, otherIndex);
        return;
    }
    // Either window may now be switched to or refilled, so no fill may be running.
    WaitWhileBusy();
    const s32 otherFirst = other.first.load(std::memory_order_relaxed);
    const s32 otherLast = other.last.load(std::memory_order_relaxed);
    if (otherFirst <= a && a <= otherLast) {
        m_currentWindow = otherIndex;
        return;
    }
    // Returns without waiting. The request names the current window, which makes CurrentSlot or
    // the next EnsureCovered wait for it.
    RequestFill(s32(a), m_currentWindow);
}

const u8* CKorvaneCDImageGeneric::CurrentSlot(u32* indexInWindow) {
    EnsureCovered(m_currentSector);
    if (m_requestWindow == m_currentWindow) WaitWhileBusy();
    const SWindow& w = m_windows[m_currentWindow];
    const s32 first = w.first.load(std::memory_order_relaxed);
    // If the window does not hold the sector, as on a disc with no sectors, slot 0 is served so
    // that the pointer stays inside the buffer.
    const s64 index = s64(m_currentSector) - first;
    *indexInWindow = (first >= 0 && index >= 0 && index < kWindowSectors) ? u32(index) : 0;
    return w.bytes.get();
}

// The pointer leads into a window, so a later seek or read that causes a refill can overwrite what
// it points to.
const u8* CKorvaneCDImageGeneric::GetSectorData() {
    u32 i = 0;
    const u8* bytes = CurrentSlot(&i);
    return bytes + size_t(i) * m_slotBytes;
}

const u8* CKorvaneCDImageGeneric::GetSubchannelData() {
    u32 i = 0;
    const u8* bytes = CurrentSlot(&i);
    return bytes + size_t(kWindowSectors) * m_slotBytes + size_t(i) * kDiscSubchannelBytes;
}

void CKorvaneCDImageGeneric::ThreadProc(SAppThread* record, void* user) {
    CKorvaneCDImageGeneric* self = static_cast<CKorvaneCDImageGeneric*>(user);
    while (!record->stop.load()) {
        if (self->m_busy.load(std::memory_order_acquire)) {
            self->FillWindow(self->m_requestWindow, self->m_requestFirst);
            // The release store publishes the filled bytes to a consumer that sees the flag clear.
            // It comes before the event so that a woken consumer finds the flag already changed.
            self->m_busy.store(false, std::memory_order_release);
            Plat_SetEvent(self->m_doneEvent);
        }
        Plat_WaitEvent(self->m_requestEvent, kWaitMs);
    }
}

void CKorvaneCDImageGeneric::ReadTrackSectors(const SDiscTrack& t, s64 r, u32 count, u8* slots) {
    CKorvaneFile* file = t.dataFile >= 0 ? m_desc.dataFiles[size_t(t.dataFile)].get() : nullptr;
    const u32 size = u32(t.sectorSize);
    std::memset(slots, 0, size_t(count) * m_slotBytes);
    if (!file) return;
    // A negative r reaches back into the pregap kept before the track's data: with 2352-byte
    // sectors, fileOffset 352800 and r = -2 give 348096.
    s64 pos = s64(size) * r + s64(t.fileOffset);
    if (pos < 0) pos = 0;
    if (!file->Seek(u64(pos))) return;
    if (size == m_slotBytes) {
        // One read for the whole run; a short read leaves the rest zero.
        file->Read(slots, u64(count) * size);
        return;
    }
    // Smaller sectors go to the start of their slot and leave the tail zero: 2048 bytes in a slot
    // of 2352 leave 304.
    for (u32 i = 0; i < count; ++i)
        if (file->Read(slots + size_t(i) * m_slotBytes, size) != size) break;
}

void CKorvaneCDImageGeneric::FillTrackSubchannel(const SDiscTrack& t, s64 rel, u32 count, u8* blocks) {
    std::memset(blocks, 0, size_t(count) * kDiscSubchannelBytes);
    const bool storedAfterSector = t.sectorSize == s32(kDiscSectorWithSubBytes);
    // An array in the description takes precedence over a subchannel file. For sectors that carry
    // their own subchannel it counts only when flagged RawCdg, as it then holds the reordered
    // copy.
    if (t.subchannel && (!storedAfterSector || (t.flags & kDiscTrackFlag_RawCdg))) {
        for (u32 i = 0; i < count; ++i) {
            const s64 block = rel + i;
            if (block >= 0 && block < s64(t.subchannelBlocks))
                std::memcpy(blocks + size_t(i) * 96, &t.subchannel[size_t(block) * 96], 96);
        }
        return;
    }
    if (storedAfterSector) return;  // copied from the slots by the caller
    if (t.subchannelFile < 0) return;
    CKorvaneFile* file = m_desc.subchannelFiles[size_t(t.subchannelFile)].get();
    if (file->Seek(u64(rel) * 96)) file->Read(blocks, u64(count) * 96);
}

void CKorvaneCDImageGeneric::FillWindow(u32 window, s32 first) {
    SWindow& w = m_windows[window];
    const s32 last = s32(std::min<s64>(s64(first) + kWindowSectors - 1, s64(m_totalSectors) - 1));
    // The range is published before the bytes are read, so the consumer can see what is on its
    // way; m_busy tells it when the bytes are there.
    w.first.store(first, std::memory_order_relaxed);
    w.last.store(last, std::memory_order_relaxed);
    if (last < first) return;
    u8* slots = w.bytes.get();
    u8* blocks = slots + size_t(kWindowSectors) * m_slotBytes;
    s32 p = first;
    while (p <= last) {
        const u32 slot = u32(p - first);
        u8* data = slots + size_t(slot) * m_slotBytes;
        u8* sub = blocks + size_t(slot) * 96;
        const u8 map = m_trackMap[size_t(p)];
        if (map == kNoTrack) {
            std::memset(data, 0, m_slotBytes);
            std::memset(sub, 0x80, 96);  // P set, nothing else
            ++p;
            continue;
        }
        const SDiscTrack& t = m_desc.tracks[map];
        const s64 r = s64(p) - t.startAddress;  // negative inside the pregap part
        // A run may reach the end of the window only if the track does too. With a window of 100
        // to 115 and a track ending at 110, sectors 100 to 109 are read singly and the map is
        // consulted again at 110.
        const u32 count = (s64(last) < s64(t.startAddress) + t.sectorCount) ? u32(last - p + 1) : 1;
        ReadTrackSectors(t, r, count, data);
        // Counts the leading sectors of the run that lie in the pregap: r = -3 and count = 16 give
        // 3. Those get P only, and stored subchannel starts at the track's sector 0.
        const u32 m = r < 0 ? u32(std::min<s64>(-r, count)) : 0;
        std::memset(sub, 0x80, size_t(m) * 96);
        if (count > m) {
            const bool afterSector = t.sectorSize == s32(kDiscSectorWithSubBytes);
            if (afterSector && !(t.subchannel && (t.flags & kDiscTrackFlag_RawCdg))) {
                for (u32 i = m; i < count; ++i)
                    std::memcpy(sub + size_t(i) * 96, data + size_t(i) * m_slotBytes + kDiscSectorBytes, 96);
            } else {
                FillTrackSubchannel(t, r + m, count - m, sub + size_t(m) * 96);
            }
        }
        p += s32(count);
    }
}
