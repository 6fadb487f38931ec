/*
 * Copies a whole disc image into memory on a background thread and serves sector and subchannel
 * reads from that copy. The thread fills sectors in ascending order and wraps at the end; a reader
 * that needs one sooner posts its address as a priority request and waits for its flag. Once the
 * thread runs, it alone reads the wrapped image here, so seeks on the cache never disturb its
 * position. Where memory or the thread cannot be had, Create hands back the wrapped image itself.
 */
#include "cd/image_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cd/disc_description.h"
#include "core/log.h"

namespace {
constexpr u32 kWaitMs = 4;
}

CKorvaneCDImageCache::CKorvaneCDImageCache(std::shared_ptr<CKorvaneCDImageBase> inner) : m_inner(std::move(inner)) {
    m_cachedEvent = Plat_CreateEvent(false, false);
    m_inner->PrepareSectorBuffer();
    m_sectorSize = std::max(m_inner->GetBufferSize(), kDiscSectorBytes);
    // Starts at 1 so that the clamp in SeekSector and the modulo in ThreadProc work even without a
    // usable lead-out.
    m_sectorCount = 1;
    const u32 sessions = m_inner->GetSessionCount();
    for (u32 s = 0; s < sessions; ++s) {
        s32 m = 0, sec = 0, f = 0;
        m_inner->GetSessionLeadOutMsf(&m, &sec, &f, s);
        const s64 a = Disc_MsfToAddress(m, sec, f);
        if (a > s64(m_sectorCount) && a <= kDiscMaxSectors) m_sectorCount = u32(a);
    }
}

bool CKorvaneCDImageCache::Allocate(u64 maxBytes) {
    const size_t n = m_sectorCount;
    // Counts data, subchannel and one flag byte per sector: 333000 sectors of 2352 bytes need
    // 333000 * 2449 = 815517000 bytes.
    if (u64(n) * (m_sectorSize + kDiscSubchannelBytes + 1) > maxBytes) return false;
    m_cachedFlags.reset(new (std::nothrow) std::atomic<u8>[n]);
    m_sectorData.reset(new (std::nothrow) u8[n * m_sectorSize]);
    m_subchannelData.reset(new (std::nothrow) u8[n * kDiscSubchannelBytes]);
    if (!m_cachedFlags || !m_sectorData || !m_subchannelData) return false;
    // Relaxed order is enough, as the thread that shares the flags has not been started yet.
    for (size_t i = 0; i < n; ++i) m_cachedFlags[i].store(0, std::memory_order_relaxed);
    return true;
}

std::shared_ptr<CKorvaneCDImageBase> CKorvaneCDImageCache::Create(std::shared_ptr<CKorvaneCDImageBase> inner,
                                                                  bool requestOnSeek, u64 maxBytes) {
    if (!inner) return inner;
    std::shared_ptr<CKorvaneCDImageCache> cache(new (std::nothrow) CKorvaneCDImageCache(inner));
    if (!cache || !cache->Allocate(maxBytes)) {
        Log_Print(kLog_Warning, "Not enough memory to cache the whole disc image; reading it uncached.\n");
        return inner;
    }
    cache->m_requestOnSeek = requestOnSeek;
    cache->m_priorityRequest.exchange(-1);
    cache->m_thread.procedure = ThreadProc;
    // The thread holds a plain pointer, not a share, so it does not keep the cache alive; the
    // destructor joins it.
    cache->m_thread.user = cache.get();
    if (!AppThread_Start(&cache->m_thread)) {
        Log_Print(kLog_Warning, "Disc cache thread could not be started; reading the image uncached.\n");
        return inner;
    }
    return cache;
}

CKorvaneCDImageCache::~CKorvaneCDImageCache() {
    // Joined before the event and buffers go, since the thread uses them to the end. The check
    // covers a cache whose thread was never started.
    if (m_thread.thread) AppThread_StopAndJoin(&m_thread);
    Plat_DestroyEvent(m_cachedEvent);
}

bool CKorvaneCDImageCache::IsCached(u32 address) const {
    // The acquire pairs with the release store in ThreadProc: whoever sees the flag also sees the
    // copied bytes.
    return address < m_sectorCount && (m_cachedFlags[address].load(std::memory_order_acquire) & 1);
}

bool CKorvaneCDImageCache::SeekSector(u32 address) {
    // An address past the end selects the last sector but still answers false: with 300000
    // sectors, 300010 selects 299999.
    m_currentSector = std::min(address, m_sectorCount - 1);
    if (m_requestOnSeek && !IsCached(m_currentSector)) {
        Log_Print(kLog_Info, "Uncached sector: %i\n", s32(m_currentSector));
        m_priorityRequest.exchange(s32(m_currentSector));
    }
    return address < m_sectorCount;
}

// Blocks until the thread has copied the sector. The short timeout makes the loop look at the flag
// and the request slot again even if no event arrives.
void CKorvaneCDImageCache::WaitCached(u32 address) {
    if (IsCached(address)) return;
    Log_Print(kLog_Info, "Uncached sector: %i\n", s32(address));
    m_priorityRequest.exchange(s32(address));
    while (!IsCached(address)) {
        // A request taken by the thread before a newer one replaced it is asked again.
        if (m_priorityRequest.load() < 0 && !IsCached(address)) m_priorityRequest.exchange(s32(address));
        Plat_WaitEvent(m_cachedEvent, kWaitMs);
    }
}

const u8* CKorvaneCDImageCache::GetSectorData() {
    WaitCached(m_currentSector);
    // The pointer leads into the cache itself and stays valid as long as the cache lives; a cached
    // sector is not written again.
    return &m_sectorData[size_t(m_currentSector) * m_sectorSize];
}

const u8* CKorvaneCDImageCache::GetSubchannelData() {
    WaitCached(m_currentSector);
    return &m_subchannelData[size_t(m_currentSector) * kDiscSubchannelBytes];
}

void CKorvaneCDImageCache::ThreadProc(SAppThread* record, void* user) {
    CKorvaneCDImageCache* self = static_cast<CKorvaneCDImageCache*>(user);
    CKorvaneCDImageBase* inner = self->m_inner.get();
    while (!record->stop.load() && self->m_cachedCount < self->m_sectorCount) {
        const s32 request = self->m_priorityRequest.exchange(-1);
        const bool served = request >= 0;
        // Filling continues from the requested sector, so the sectors after it are likely to be
        // ready for a sequential reader.
        if (served) self->m_cursor = u32(request) % self->m_sectorCount;
        const u32 c = self->m_cursor;
        if (!(self->m_cachedFlags[c].load(std::memory_order_relaxed) & 1)) {
            inner->SeekSector(c);
            u8* data = &self->m_sectorData[size_t(c) * self->m_sectorSize];
            const u8* src = inner->GetSectorData();
            if (src)
                std::memcpy(data, src, self->m_sectorSize);
            else
                std::memset(data, 0, self->m_sectorSize);
            const u8* sub = inner->GetSubchannelData();
            u8* subDst = &self->m_subchannelData[size_t(c) * kDiscSubchannelBytes];
            if (sub)
                std::memcpy(subDst, sub, kDiscSubchannelBytes);
            else
                std::memset(subDst, 0, kDiscSubchannelBytes);
            // Must follow both copies, because readers use the buffers as soon as they see the
            // flag.
            self->m_cachedFlags[c].store(1, std::memory_order_release);
            ++self->m_cachedCount;
        }
        self->m_cursor = (c + 1) % self->m_sectorCount;
        // Also signalled when the requested sector was already cached, so its reader need not sit
        // out the timeout.
        if (served) Plat_SetEvent(self->m_cachedEvent);
    }
    Log_Print(kLog_Info, "Image fully cached.\n");
}
