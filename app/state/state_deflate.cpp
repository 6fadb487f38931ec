#include "app/state/state_deflate.h"

#include <emmintrin.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/compress.h"
#include "core/jobs.h"

namespace {

// A compressor (raw deflate, level 1, 32 KiB window), set up once and reset per piece.
struct SPieceDeflater {
    z_stream zs{};
    bool ready = false;
    SPieceDeflater() { ready = deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~SPieceDeflater() {
        if (ready) deflateEnd(&zs);
    }
};

struct SPieceInflater {
    z_stream zs{};
    bool ready = false;
    SPieceInflater() { ready = inflateInit2(&zs, -15) == Z_OK; }
    ~SPieceInflater() {
        if (ready) inflateEnd(&zs);
    }
};

// Compresses one piece at dst; the bytes written, or -1 when it does not fit. 'last' ends the deflate
// data (final block); otherwise the piece ends with a sync flush on a byte boundary.
s32 DeflatePiece(SPieceDeflater& d, u8* dst, u32 capacity, const u8* src, u32 bytes, bool last) {
    if (!d.ready || deflateReset(&d.zs) != Z_OK) return -1;
    d.zs.next_in = const_cast<Bytef*>(src);
    d.zs.avail_in = bytes;
    d.zs.next_out = dst;
    d.zs.avail_out = capacity;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    const int ret = deflate(&d.zs, flush);
    // A sync flush is complete when output room is left over; Z_FINISH reports the end itself.
    const bool whole = last ? ret == Z_STREAM_END : (ret == Z_OK && d.zs.avail_in == 0 && d.zs.avail_out != 0);
    if (!whole) return -1;
    return s32(capacity - d.zs.avail_out);
}

struct SZeroPiece {
    std::vector<u8> bytes;  // the compressed form of a zero piece that is not the last
    uLong adler = 1;        // adler-32 of the zero piece
};

const SZeroPiece& ZeroPiece() {
    static const SZeroPiece piece = [] {
        SZeroPiece p;
        const std::vector<u8> zeros(kStatePieceBytes, 0);
        SPieceDeflater d;
        std::vector<u8> out(4096);
        const s32 n = DeflatePiece(d, out.data(), u32(out.size()), zeros.data(), kStatePieceBytes, false);
        if (n > 0) out.resize(u32(n)); else out.clear();
        p.bytes = std::move(out);
        p.adler = adler32(1, zeros.data(), kStatePieceBytes);
        return p;
    }();
    return piece;
}

// Adler-32 as zlib computes it, 32 bytes a step with SSE2 (every x86-64 has it): within a run of at most
// 5,552 bytes the sums cannot overflow 32 bits, after which both are reduced modulo 65521.
uLong Adler32(uLong adler, const u8* p, u32 bytes) {
    constexpr u32 kBase = 65521, kRunChunks = 5552 / 32;
    u32 s1 = u32(adler & 0xFFFF), s2 = u32(adler >> 16);
    const __m128i zero = _mm_setzero_si128();
    const __m128i taps[4] = {_mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25), _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17),
                             _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)};
    u32 chunks = bytes / 32;
    while (chunks) {
        const u32 n = chunks < kRunChunks ? chunks : kRunChunks;
        chunks -= n;
        // ps: s1 as it stood before each chunk (times 32 below); v1: byte sums; v2: weighted sums.
        __m128i ps = _mm_cvtsi32_si128(int(s1 * n)), v1 = zero, v2 = _mm_cvtsi32_si128(int(s2));
        for (u32 k = 0; k < n; ++k, p += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            ps = _mm_add_epi32(ps, v1);
            v1 = _mm_add_epi32(v1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), taps[0]));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), taps[1]));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), taps[2]));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), taps[3]));
        }
        v2 = _mm_add_epi32(v2, _mm_slli_epi32(ps, 5));
        alignas(16) u32 l1[4], l2[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(l1), v1);
        _mm_store_si128(reinterpret_cast<__m128i*>(l2), v2);
        s1 = (s1 + l1[0] + l1[1] + l1[2] + l1[3]) % kBase;
        s2 = (l2[0] + l2[1] + l2[2] + l2[3]) % kBase;
    }
    for (u32 i = 0, rest = bytes % 32; i < rest; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    return uLong((s2 % kBase) << 16 | (s1 % kBase));
}

bool IsZero(const u8* p, u32 bytes) {
    u32 i = 0;
    for (; i + 64 <= bytes; i += 64) {
        u64 w[8];
        std::memcpy(w, p + i, 64);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
    }
    for (; i < bytes; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

namespace {

// Room for one compressed piece: level 1 never grows a piece by more than a few bytes per stored block.
constexpr u32 kPieceRoom = kStatePieceBytes + 4096;
// Below this many pieces to compress the job threads are not worth waking.
constexpr u32 kPiecesForJobs = 4;

struct SPieceJob {
    const u8* src = nullptr;
    u32 bytes = 0;
    bool last = false;
    bool zero = false;
    u8* out = nullptr;  // kPieceRoom bytes
    s32 size = -1;
    uLong adler = 1;
};

// The compressors of the pieces' jobs, each taken for one piece and put back after it: as many as ran at
// once, kept for the process. A job thread keeps no thread-local object, so it has none to destroy when it
// ends. (mingw's runtime destroys a thread's thread-local objects under a lock of its own; a process whose job
// threads ended so hung in its exit under Wine about one run in forty, waiting for that lock.)
class CDeflaterShelf {
public:
    CDeflaterShelf() { Plat_InitCriticalSection(&m_lock); }
    CDeflaterShelf(const CDeflaterShelf&) = delete;
    CDeflaterShelf& operator=(const CDeflaterShelf&) = delete;
    ~CDeflaterShelf() {
        for (SPieceDeflater* d : m_free) delete d;
        Util_DeleteCriticalSection(&m_lock);
    }
    SPieceDeflater* Take() {
        {
            SKorvLockGuard guard(&m_lock);
            if (!m_free.empty()) {
                SPieceDeflater* d = m_free.back();
                m_free.pop_back();
                return d;
            }
        }
        return new SPieceDeflater();
    }
    void Put(SPieceDeflater* d) {
        SKorvLockGuard guard(&m_lock);
        m_free.push_back(d);
    }

private:
    SKorvCriticalSection m_lock;
    std::vector<SPieceDeflater*> m_free;
};

CDeflaterShelf& DeflaterShelf() {
    static CDeflaterShelf shelf;
    return shelf;
}

void RunPieceJob(void* argument) {
    SPieceJob& job = *static_cast<SPieceJob*>(argument);
    CDeflaterShelf& shelf = DeflaterShelf();
    SPieceDeflater* deflater = shelf.Take();
    job.size = DeflatePiece(*deflater, job.out, kPieceRoom, job.src, job.bytes, job.last);
    shelf.Put(deflater);
    job.adler = Adler32(1, job.src, job.bytes);
}

}  // namespace

s32 State_DeflateState(u8* dst, u32 capacity, const u8* raw, u32 rawSize) {
    if (!dst || !raw || rawSize == 0 || capacity < 6) return -1;
    const SZeroPiece& zero = ZeroPiece();
    // The pieces that are not zero are compressed on the job threads, each into its own room; the pieces
    // are independent, so the bytes do not depend on how many threads took part.
    const u32 pieces = (rawSize + kStatePieceBytes - 1) / kStatePieceBytes;
    static thread_local std::vector<SPieceJob> jobs;
    static thread_local std::vector<u8> room;
    jobs.assign(pieces, SPieceJob{});
    u32 toCompress = 0;
    for (u32 i = 0; i < pieces; ++i) {
        SPieceJob& job = jobs[i];
        const u32 at = i * kStatePieceBytes;
        job.src = raw + at;
        job.bytes = rawSize - at < kStatePieceBytes ? rawSize - at : kStatePieceBytes;
        job.last = i + 1 == pieces;
        job.zero = !job.last && !zero.bytes.empty() && IsZero(job.src, job.bytes);
        if (!job.zero) ++toCompress;
    }
    if (room.size() < size_t(toCompress) * kPieceRoom) room.resize(size_t(toCompress) * kPieceRoom);
    u32 placed = 0;
    for (SPieceJob& job : jobs)
        if (!job.zero) job.out = room.data() + size_t(placed++) * kPieceRoom;
    if (toCompress >= kPiecesForJobs) {
        DeflaterShelf();  // made here, before a job thread needs it
        CKorvaneJobThreads* pool = Job_GetPool();
        for (SPieceJob& job : jobs)
            if (!job.zero) pool->Submit({RunPieceJob, &job, nullptr});
        pool->HelpUntilIdle();
    } else {
        for (SPieceJob& job : jobs)
            if (!job.zero) RunPieceJob(&job);
    }

    // The zlib header of a level-1 stream with a 32 KiB window, as zlib writes it; then the pieces in order.
    dst[0] = 0x78;
    dst[1] = 0x01;
    u32 pos = 2;
    uLong adler = 1;
    for (const SPieceJob& job : jobs) {
        const u8* bytes = job.zero ? zero.bytes.data() : job.out;
        const s32 size = job.zero ? s32(zero.bytes.size()) : job.size;
        if (size < 0 || capacity - pos < u32(size)) return -1;
        std::memcpy(dst + pos, bytes, u32(size));
        pos += u32(size);
        adler = adler32_combine(adler, job.zero ? zero.adler : job.adler, job.bytes);
    }
    if (capacity - pos < 4) return -1;
    for (int i = 0; i < 4; ++i) dst[pos++] = u8(adler >> (24 - 8 * i));
    return s32(pos);
}

namespace {

// The reader for streams that follow the writer's pattern closely enough: false (nothing decided) for
// anything it does not follow, and the caller then inflates with zlib alone.
bool InflateFast(u8* dst, u32 rawSize, const u8* src, u32 srcSize) {
    if (srcSize < 6) return false;
    const u32 cmf = src[0], flg = src[1];
    // zlib's own header checks: method 8, a window of at most 32 KiB, no preset dictionary.
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) return false;
    static thread_local SPieceInflater inflater;
    if (!inflater.ready || inflateReset(&inflater.zs) != Z_OK) return false;
    z_stream& zs = inflater.zs;
    const SZeroPiece& zero = ZeroPiece();
    const u32 zeroBytes = u32(zero.bytes.size());
    u32 pos = 2, out = 0;
    uLong adler = 1;
    bool boundary = true;  // at the start of a block, on a byte boundary
    while (true) {
        if (boundary && zeroBytes != 0 && rawSize - out >= kStatePieceBytes && srcSize - pos >= zeroBytes &&
            std::memcmp(src + pos, zero.bytes.data(), zeroBytes) == 0) {
            // These blocks decode to a zero piece whatever came before them; a fresh decoder goes on after
            // them, so a later block that refers back across them fails and zlib alone decides.
            std::memset(dst + out, 0, kStatePieceBytes);
            out += kStatePieceBytes;
            pos += zeroBytes;
            adler = adler32_combine(adler, zero.adler, kStatePieceBytes);
            if (inflateReset(&zs) != Z_OK) return false;
            continue;
        }
        zs.next_in = const_cast<Bytef*>(src + pos);
        zs.avail_in = srcSize - pos;
        zs.next_out = dst + out;
        zs.avail_out = rawSize - out;
        const int ret = inflate(&zs, Z_BLOCK);
        const u32 produced = (rawSize - out) - zs.avail_out;
        adler = Adler32(adler, dst + out, produced);
        out += produced;
        pos = srcSize - zs.avail_in;
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK) return false;
        boundary = (zs.data_type & 128) != 0 && (zs.data_type & 7) == 0;
    }
    // The whole state, then exactly the check value.
    if (out != rawSize || srcSize - pos != 4) return false;
    const uLong stored = uLong(src[pos]) << 24 | uLong(src[pos + 1]) << 16 | uLong(src[pos + 2]) << 8 | src[pos + 3];
    return stored == adler;
}

}  // namespace

bool State_InflateState(u8* dst, u32 rawSize, const u8* src, u32 srcSize) {
    if (!dst || !src || rawSize == 0) return false;
    if (InflateFast(dst, rawSize, src, srcSize)) return true;
    // One byte of room beyond the raw size shows a stream that inflates to more than it claims.
    u32 got = 0;
    return Util_Inflate(dst, src, srcSize, rawSize + 1, 15, &got) == 0 && got == rawSize;
}
