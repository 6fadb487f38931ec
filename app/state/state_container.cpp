/*
 * Builds, checks and unpacks containers laid out as header, state and optional extra block.
 * Opening goes from the cheap header checks to the size limits and only then allocates and
 * inflates. It fills a view whose extraOffset and header State_ReadExtraBlock needs, together with
 * the same bytes. Equal stored and raw sizes mean the data is raw, for the state and for a
 * non-empty extra block alike.
 */
#include "app/state/state_container.h"

#include <cstring>
#include <new>

#include "app/state/state_deflate.h"
#include "core/compress.h"

void State_InitHeader(SKorvStateHeader* h, u64 gameId) {
    // Zeroed extra sizes carry meaning: a reader then takes whatever follows the state as raw
    // records.
    std::memset(h, 0, sizeof(*h));
    h->magic = kKorvStateMagic;
    h->version = kKorvStateVersion;
    h->gameId = gameId;
    std::strncpy(h->buildVersion, kKorvBuildVersion, sizeof(h->buildVersion));
}

bool State_ReadHeader(const u8* bytes, u64 size, SKorvStateHeader* out) {
    if (!bytes || size < kKorvStateHeaderBytes) return false;
    std::memcpy(out, bytes, sizeof(*out));
    return out->magic == kKorvStateMagic && out->version == kKorvStateVersion;
}

std::vector<u8> State_BuildContainer(const u8* raw, u32 rawSize, u64 gameId) {
    std::vector<u8> out;
    if (!raw || rawSize == 0 || rawSize > kKorvStateRawCapacity) return out;
    SKorvStateHeader h;
    State_InitHeader(&h, gameId);
    // The compressed state goes to a buffer kept for the thread; the container is then made at its size.
    static thread_local std::vector<u8> packedBuffer;
    packedBuffer.resize(kKorvStateDeflateCapacity);
    const s32 packed = State_DeflateState(packedBuffer.data(), kKorvStateDeflateCapacity, raw, rawSize);
    // Strictly smaller, because the reader takes equal sizes as raw: 1,000 bytes packed to 400 are
    // stored deflated, but packed to 1,000, or failed with -1, they are stored raw.
    const bool deflated = packed > 0 && u32(packed) < rawSize;
    h.stateStoredSize = deflated ? u32(packed) : rawSize;
    h.stateRawSize = rawSize;
    out.resize(kKorvStateHeaderBytes + h.stateStoredSize);
    std::memcpy(out.data(), &h, sizeof(h));
    std::memcpy(out.data() + kKorvStateHeaderBytes, deflated ? packedBuffer.data() : raw, h.stateStoredSize);
    return out;
}

EKorvStateError State_OpenContainer(const u8* bytes, u64 size, const u64* expectGameId, SKorvStateView* out) {
    *out = SKorvStateView{};
    if (!bytes || size < kKorvStateHeaderBytes) return kStateErr_Short;
    SKorvStateHeader& h = out->header;
    if (!State_ReadHeader(bytes, size, &h)) return kStateErr_Magic;
    if (expectGameId && h.gameId != *expectGameId) return kStateErr_OtherGame;
    if (h.stateRawSize == 0 || h.stateRawSize > kKorvStateRawCapacity || h.stateStoredSize == 0 ||
        h.stateStoredSize > h.stateRawSize)
        return kStateErr_Sizes;
    // The size is at least 80 here, so the subtraction cannot wrap; a container of 180 bytes has
    // room for at most 100 stored state bytes.
    if (u64(h.stateStoredSize) > size - kKorvStateHeaderBytes) return kStateErr_Short;
    std::memcpy(out->version, h.buildVersion, sizeof(out->version) - 1);
    out->version[sizeof(out->version) - 1] = 0;

    const u8* stored = bytes + kKorvStateHeaderBytes;
    if (h.stateStoredSize != h.stateRawSize) {
        // One byte of room beyond the raw size shows a stream that inflates to more than it claims.
        // Every byte is written by the inflate before it is read: the buffer is not cleared first.
        out->inflated.reset(new (std::nothrow) u8[u64(h.stateRawSize) + 1]);
        if (!out->inflated || !State_InflateState(out->inflated.get(), h.stateRawSize, stored, h.stateStoredSize)) {
            out->inflated.reset();
            return kStateErr_Inflate;
        }
        out->raw = out->inflated.get();
    } else {
        // No copy is made, so the caller's bytes must outlive any use of the view's raw pointer.
        out->raw = stored;
    }
    out->rawSize = h.stateRawSize;
    out->extraOffset = kKorvStateHeaderBytes + u64(h.stateStoredSize);
    out->extraBytes = size - out->extraOffset;
    return kStateErr_None;
}

bool State_ReadExtraBlock(const u8* bytes, u64 size, const SKorvStateView& view, std::vector<u8>* out) {
    out->clear();
    if (view.extraOffset > size) return false;
    const u8* block = bytes + view.extraOffset;
    const u64 avail = size - view.extraOffset;
    const SKorvStateHeader& h = view.header;
    if (h.extraStoredSize == 0) {
        out->assign(block, block + avail);
        return true;
    }
    if (h.extraStoredSize > avail) return false;
    if (h.extraStoredSize == h.extraRawSize) {
        out->assign(block, block + h.extraStoredSize);
        return true;
    }
    // A deflated block never grows by more than the zlib bound; refuse absurd raw sizes before allocating.
    if (h.extraRawSize == 0 || u64(h.extraRawSize) > u64(h.extraStoredSize) * 1032 + 64) return false;
    // For a claimed 230 bytes there is room for 231, so a longer stream cannot pass as an exact
    // fit.
    out->resize(u64(h.extraRawSize) + 1);
    u32 got = 0;
    s32 rc = Util_Inflate(out->data(), block, h.extraStoredSize, h.extraRawSize + 1, 15, &got);
    if (rc != 0 || got != h.extraRawSize) {
        out->clear();
        return false;
    }
    // Drops the spare byte again, since a leftover byte would count as part of the records.
    out->resize(h.extraRawSize);
    return true;
}
