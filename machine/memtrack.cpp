// Memory-track BIOS services, the record table and its save forms.
#include "machine/memtrack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Serves the memory-track BIOS calls of an emulated program and keeps its saved files as named
// records. MemTrack_InstallBios plants a stub in the image; when execution reaches it,
// MemTrack_OnBiosEntry checks the stub and MemTrack_HandleBiosCall takes the arguments from the
// emulated stack, works on the records and handles, and leaves the result in register 0. Handles
// refer to records by index, so a destroyed record keeps its slot and is marked deleted.
// MemTrack_WriteRecords produces the one table format used by both save states and the image file,
// and also measures it when given a stream without a buffer.
const u16 kBiosCode[3] = {0x4E71, 0x4E71, 0x4E75};  // nop, nop, rts

// Names from emulated memory: at most 31 bytes, trailing spaces cut (index 0 is never examined).
void ReadName(CJaguarSystem* sys, u32 address, char out[32]) {
    // Clearing all 32 bytes first keeps the name terminated, since at most 31 are filled. An
    // address beyond 24 bits yields an empty name.
    std::memset(out, 0, 32);
    if (address > 0xFFFFFF) return;
    u32 n = 0;
    // Stops at a zero byte, at 31 characters or at the end of the 24-bit space: from 0xFFFFFE at
    // most two bytes are read. The trim below keeps the first character, so "AB  " becomes "AB"
    // but three spaces become one.
    while (n < 31 && address + n <= 0xFFFFFF && sys->image[address + n] != 0) {
        out[n] = static_cast<char>(sys->image[address + n]);
        n++;
    }
    while (n > 1 && (out[n - 1] == ' ' || out[n - 1] == 0)) out[--n] = 0;
}

// The source needs no terminator, because ReadRecordsUntilDamage passes raw stream bytes; len must
// not exceed what is readable there. Longer names are cut to 31 bytes and the result is
// terminated.
void CopyName(char dst[32], const char* src, u32 len) {
    std::memset(dst, 0, 32);
    std::memcpy(dst, src, std::min<u32>(len, 31));
}

// Finds the first live record where both names match exactly, case included. Deleted slots are
// passed over because they may still carry their old names.
s32 FindRecord(const CJaguarMemTrack* mt, const char* app, const char* file) {
    for (size_t i = 0; i < mt->records.size(); i++) {
        const SMemTrackRecord& r = mt->records[i];
        if (!r.deleted && std::strcmp(r.application, app) == 0 && std::strcmp(r.file, file) == 0)
            return static_cast<s32>(i);
    }
    return -1;
}

// Reuses the first deleted slot before growing the table, and never moves another record, because
// handles hold indices. With slots 0 and 2 live and slot 1 deleted, the new record gets index 1.
s32 CreateRecord(CJaguarMemTrack* mt, const char* app, const char* file) {
    size_t index = mt->records.size();
    for (size_t i = 0; i < mt->records.size(); i++)
        if (mt->records[i].deleted) {
            index = i;
            break;
        }
    // The index equals the size just when no deleted slot was found; then the table grows, up to
    // its limit.
    if (index == mt->records.size()) {
        if (mt->records.size() >= kMemTrackMaxRecords) return -1;
        mt->records.emplace_back();
    }
    SMemTrackRecord& r = mt->records[index];
    // A reused slot still holds its old names and deleted mark, so the whole record is reset
    // before the new names go in.
    r = SMemTrackRecord{};
    CopyName(r.application, app, static_cast<u32>(std::strlen(app)));
    CopyName(r.file, file, static_cast<u32>(std::strlen(file)));
    r.data = std::make_shared<std::vector<u8>>();
    return static_cast<s32>(index);
}

// Takes a closed handle before adding one, and starts at position 0. The limit of 4096 keeps each
// handle number within the 16 bits in which programs pass it back. Answers -1 when every slot is
// open.
s32 OpenHandle(CJaguarMemTrack* mt, s32 record) {
    for (size_t i = 0; i < mt->handles.size(); i++)
        if (mt->handles[i].closed) {
            mt->handles[i] = SMemTrackHandle{record, 0, 0};
            return static_cast<s32>(i);
        }
    if (mt->handles.size() >= kMemTrackMaxHandles) return -1;
    mt->handles.push_back(SMemTrackHandle{record, 0, 0});
    return static_cast<s32>(mt->handles.size() - 1);
}

// Checks a handle for read or write; logs with the operation's name on failure.
SMemTrackRecord* UsableRecord(CJaguarMemTrack* mt, u32 h, const char* op, SMemTrackHandle** handleOut) {
    if (h >= mt->handles.size()) {
        Log_Print(kLogLevel_Info, "kMTBIOS_%s - Invalid file handle: %i\n", op, static_cast<int>(h));
        return nullptr;
    }
    SMemTrackHandle& hd = mt->handles[h];
    // The index is tested against the table as well as for being negative, because a handle
    // restored from a save state brings its record number from the stream. These tests must come
    // before the record is looked up.
    if (hd.closed || hd.record < 0 || static_cast<size_t>(hd.record) >= mt->records.size()) {
        Log_Print(kLogLevel_Info, "kMTBIOS_%s - Freed file handle: %i\n", op, static_cast<int>(h));
        return nullptr;
    }
    SMemTrackRecord& r = mt->records[static_cast<size_t>(hd.record)];
    if (r.deleted) {
        Log_Print(kLogLevel_Info, "kMTBIOS_%s - Freed record: %i / %i\n", op, static_cast<int>(h), hd.record);
        return nullptr;
    }
    *handleOut = &hd;
    // *handleOut is set on success alone, so callers must test the returned pointer before they
    // use the handle.
    return &r;
}

// Fills a 30-byte entry in emulated memory: the data size at offset 0, the application name in 16
// bytes at 4 and the file name in 10 bytes at 20. Addresses of the name bytes wrap at 24 bits.
void WriteFindEntry(CJaguarSystem* sys, u32 a, const SMemTrackRecord& r) {
    Bus_Write32Masked(sys, a, r.Size());
    auto putName = [&](u32 at, const char* name, u32 field) {
        // field is 15 (application) or 9 (file) characters plus a terminator.
        u32 len = static_cast<u32>(strnlen(name, 31));
        len = std::min(len, field);
        for (u32 i = 0; i <= field; i++) sys->image[(at + i) & 0xFFFFFF] = 0;
        for (u32 i = 0; i < len; i++) sys->image[(at + i) & 0xFFFFFF] = static_cast<u8>(name[i]);
        if (len < field) {
            // Pads a short name with spaces up to the next multiple of three above its length, but
            // not past field - 1. A 4-character application name gets 2 spaces (3 * (4 / 3 + 1) =
            // 6); an 8-character file name gets none, as 9 is cut to 8.
            const u32 padded = std::min(3 * (len / 3 + 1), field - 1);
            for (u32 i = len; i < padded; i++) sys->image[(at + i) & 0xFFFFFF] = ' ';
            sys->image[(at + std::max(padded, len)) & 0xFFFFFF] = 0;
        }
    };
    putName(a + 4, r.application, 15);
    putName(a + 20, r.file, 9);
}

s32 FindStep(CJaguarMemTrack* mt, CJaguarSystem* sys, u32 entry) {
    while (mt->st.findIndex < mt->records.size()) {
        // The index moves on before the record is judged, so the next call resumes after the match
        // just reported.
        const SMemTrackRecord& r = mt->records[mt->st.findIndex++];
        if (r.deleted) continue;
        // A nonzero filter limits the search to the application named in the last Init call; zero
        // lists the records of every application.
        if (mt->st.findFilter != 0 && std::strcmp(r.application, mt->st.appName) != 0) continue;
        WriteFindEntry(sys, entry, r);
        return 0;
    }
    // At the end of the table the caller's entry is left as it was, and further calls keep
    // answering -1 until FindFirst resets the index or records are added.
    return -1;
}

}  // namespace

void CJaguarMemTrack::Clear() {
    records.clear();
    handles.clear();
    // The enabled flag is carried across the reset of the state block, so clearing the unit does
    // not switch it off.
    const u8 enabled = st.enabled;
    st = SMemTrackState{};
    st.enabled = enabled;
}

u64 CJaguarMemTrack::ImageBytes() const {
    // A stream without a buffer just counts: its cursor ends at the size of the table. The 12
    // bytes added are the image header, 8 of signature and 4 of version.
    SJaguarStateStream measure;
    MemTrack_WriteRecords(this, &measure);
    return 12ull + measure.cursor;
}

u64 CJaguarMemTrack::UsedBytes() const {
    u64 n = 0;
    for (const SMemTrackRecord& r : records) n += r.Size();
    return n;
}

void MemTrack_InstallBios(CJaguarMemTrack* mt) {
    if (!mt->st.enabled) return;
    CJaguarSystem* sys = mt->sys;
    // Stored big-endian, as the 68K fetches them: the words land at 0x2404, 0x2406 and 0x2408.
    for (u32 i = 0; i < 3; i++) PutBe16(sys->image + kMemTrackBiosEntry + 2 * i, kBiosCode[i]);
    IJaguarDebugServer* dbg = sys->debugServer;
    bool flagged = false;
    // The signature is copied straight into the image, so write breakpoints on its four bytes are
    // tested by hand. The debug server is asked only if one of those bytes is flagged.
    for (u32 i = 0; i < 4; i++) flagged |= (sys->breakpointFlags[0x2400 + i] & 4) != 0;
    if (flagged) {
        const s32 hit = dbg->TestBreakpoint(kDbgList_Write, 0x2400, 4);
        Dbg_Stop(sys, hit == 1, "Hit write breakpoint at 0x2400 (size 4)", hit != 0);
    }
    std::memcpy(sys->image + 0x2400, "_NVM", 4);
}

void MemTrack_OnBiosEntry(CJaguarSystem* sys, void* user, u32, u32) {
    const u8* p = sys->image + kMemTrackBiosEntry;
    // If a program has put its own code over the stub, the words differ and that code runs without
    // a BIOS call being made.
    for (u32 i = 0; i < 3; i++)
        if (Be16(p + 2 * i) != kBiosCode[i]) return;
    // A null user pointer selects the memory track that belongs to the system.
    MemTrack_HandleBiosCall(user ? static_cast<CJaguarMemTrack*>(user) : &sys->memTrack);
}

void MemTrack_HandleBiosCall(CJaguarMemTrack* mt) {
    CJaguarSystem* sys = mt->sys;
    // On entry the stack holds the return address at sp, the 16-bit operation at sp + 4 and its
    // arguments from sp + 6.
    const u32 sp = Link68K_GetReg(sys, 15);
    const u32 ret = Bus_Read32Masked(sys, sp);
    // Does the work of the return: the address is popped and put in register 16. The arguments
    // stay on the stack for the caller to remove, since argp is a separate cursor.
    Link68K_SetReg(sys, 15, sp + 4);
    Link68K_SetReg(sys, 16, ret);
    u32 argp = sp + 4;
    auto pop16 = [&]() {
        const u16 v = Bus_Read16Masked(sys, argp);
        argp += 2;
        return static_cast<u32>(v);
    };
    auto pop32 = [&]() {
        const u32 v = Bus_Read32Masked(sys, argp);
        argp += 4;
        return v;
    };
    const s32 op = static_cast<s16>(pop16());
    // Each case that breaks early without setting a result reports -1.
    s32 result = -1;
    char name[32], name2[32];
    switch (op) {
        case kMTBIOS_Init: {
            mt->st.initArg0 = pop32();
            mt->st.initArg1 = pop32();
            ReadName(sys, mt->st.initArg0, mt->st.appName);
            // Handles opened before Init stop being valid, while the records stay. The application
            // name read above is what Create and Open look files up under.
            mt->handles.clear();
            result = 0;
            break;
        }
        case kMTBIOS_Create: {
            const u32 addr = pop32();
            const u32 size = pop32();
            // An address beyond 24 bits ends the call with 0 instead of the usual -1, before any
            // record or handle is touched.
            if (addr > 0xFFFFFF) {
                result = 0;
                break;
            }
            // The reported 1 MB is not enforced; what bounds the records is the image file they are saved
            // in, which must stay below 2 MB.
            if (size >= kMemTrackImageLimit) {
                Log_Print(kLogLevel_Info, "kMTBIOS_Create - CreateRecord failed\n");
                break;
            }
            ReadName(sys, addr, name);
            // Creating a file that already exists reuses its record; the old contents are replaced
            // further down.
            s32 rec = FindRecord(mt, mt->st.appName, name);
            if (rec < 0) rec = CreateRecord(mt, mt->st.appName, name);
            if (rec < 0) {
                Log_Print(kLogLevel_Info, "kMTBIOS_Create - CreateRecord failed\n");
                break;
            }
            // Projects the image size by taking out the record's old data and adding the new. With
            // an image of 1000 bytes, old data of 200 and a size of 500, the result is 1300. The
            // subtraction cannot wrap, because the old data is part of the total.
            if (mt->ImageBytes() - mt->records[static_cast<size_t>(rec)].Size() + size >= kMemTrackImageLimit) {
                Log_Print(kLogLevel_Info, "kMTBIOS_Create - CreateRecord failed\n");
                break;
            }
            // The handle is obtained before the data is replaced, so an existing file keeps its
            // contents when no handle is left.
            const s32 h = OpenHandle(mt, rec);
            if (h < 0) break;
            mt->records[static_cast<size_t>(rec)].data = std::make_shared<std::vector<u8>>(size, 0);
            mt->st.changed = 1;
            result = h;
            break;
        }
        case kMTBIOS_Open: {
            const u32 addr = pop32();
            if (addr > 0xFFFFFF) {
                result = 0;
                break;
            }
            ReadName(sys, addr, name);
            const s32 rec = FindRecord(mt, mt->st.appName, name);
            if (rec >= 0) result = OpenHandle(mt, rec);
            break;
        }
        case kMTBIOS_Close: {
            const u32 h = pop16();
            if (h < mt->handles.size()) {
                // The slot stays in the list so that other handle numbers do not shift; OpenHandle
                // takes it again later. Closing a closed handle succeeds too.
                mt->handles[h].closed = 1;
                result = 0;
            } else {
                Log_Print(kLogLevel_Info, "kMTBIOS_Close - Invalid file handle: %i\n", static_cast<int>(h));
            }
            break;
        }
        case kMTBIOS_Destroy: {
            // Declarators are evaluated left to right, so the two pops follow the stack order.
            // Passing them as arguments of one call would leave that order open.
            const u32 a1 = pop32(), a2 = pop32();
            if (a1 > 0xFFFFFF || a2 >= 0x1000000) {
                Log_Print(kLogLevel_Info, "kMTBIOS_Destroy - Invalid param.\n");
                break;
            }
            ReadName(sys, a1, name);
            ReadName(sys, a2, name2);
            // Both names come from the caller, so this can delete a file of an application other
            // than the one given to Init.
            const s32 rec = FindRecord(mt, name, name2);
            if (rec < 0) {
                Log_Print(kLogLevel_Info, "kMTBIOS_Destroy - File not found: %s\n", name2);
                break;
            }
            SMemTrackRecord& r = mt->records[static_cast<size_t>(rec)];
            // Erasing the element would shift later records under their open handles. The mark
            // keeps the indices, and UsableRecord then refuses handles to this slot until it is
            // reused.
            r.deleted = 1;
            r.data.reset();
            mt->st.changed = 1;
            result = 0;
            break;
        }
        case kMTBIOS_Read: {
            const u32 h = pop16(), dst = pop32(), count = pop32();
            SMemTrackHandle* hd;
            SMemTrackRecord* r = UsableRecord(mt, h, "Read", &hd);
            if (!r) break;
            const u32 size = r->Size();
            // Seek can place the position past the end, so it is compared first; otherwise size -
            // position would wrap. With 100 bytes stored, position 90 and count 20, n is 10.
            u32 n = hd->position < size ? std::min(count, size - hd->position) : 0;
            const u32 d = dst & 0xFFFFFF;
            const u32 copy = std::min<u32>(n, 0x1000000 - d);
            // The copy stops at the end of the 16 MB image, though the position and the result
            // still count all n bytes. With nothing to copy the data pointer is not touched, as it
            // may be null for an empty record.
            if (copy) std::memcpy(sys->image + d, r->data->data() + hd->position, copy);
            hd->position += n;
            result = static_cast<s32>(n);
            break;
        }
        case kMTBIOS_Write: {
            const u32 h = pop16(), src = pop32(), count = pop32();
            SMemTrackHandle* hd;
            SMemTrackRecord* r = UsableRecord(mt, h, "Write", &hd);
            if (!r) break;
            if (count > 0) {
                // The sum is taken in 64 bits, because a 32-bit one could wrap and pass the space
                // test.
                const u64 end = static_cast<u64>(hd->position) + count;
                // Overwriting inside the file adds nothing; only the part past the end does. With
                // 100 bytes stored, position 90 and count 30, end is 120 and the image grows by
                // 20.
                if (mt->ImageBytes() - r->Size() + std::max<u64>(end, r->Size()) >= kMemTrackImageLimit) {
                    Log_Print(kLogLevel_Info, "kMTBIOS_Write - Out of space: %i\n", static_cast<int>(h));
                    break;
                }
                if (!r->data) r->data = std::make_shared<std::vector<u8>>();
                // The file grows to the end of the write, and a gap left by seeking past the old
                // end reads as zeros. It never shrinks here.
                if (r->data->size() < end) r->data->resize(static_cast<size_t>(end), 0);
                const u32 s = src & 0xFFFFFF;
                // Source bytes beyond the end of the address space are stored as zeros, so the
                // file still receives count bytes.
                const u32 avail = std::min<u32>(count, 0x1000000 - s);
                std::memcpy(r->data->data() + hd->position, sys->image + s, avail);
                std::memset(r->data->data() + hd->position + avail, 0, count - avail);
                hd->position += count;
                mt->st.changed = 1;
            }
            // Success is 0 here, not a byte count as in Read. A count of zero also succeeds and
            // leaves the file's length alone.
            result = 0;
            break;
        }
        case kMTBIOS_FindFirst: {
            const u32 entry = pop32();
            // The filter and the index live in the state block, so FindNext goes on with the same
            // filter, also after a save state is loaded.
            mt->st.findFilter = pop32();
            mt->st.findIndex = 0;
            result = FindStep(mt, sys, entry);
            break;
        }
        case kMTBIOS_FindNext: result = FindStep(mt, sys, pop32()); break;
        case kMTBIOS_Seek: {
            const u32 h = pop16(), offset = pop32(), mode = pop16();
            if (h < mt->handles.size()) {
                // Mode 1 doubles the offset: 0x300 gives 0x600. The 64-bit product keeps
                // 0x80000000 from wrapping to 0 before it is limited to 1 MB.
                const u64 pos = mode == 1 ? static_cast<u64>(offset) * 2 : offset;
                mt->handles[h].position = static_cast<u32>(std::min<u64>(pos, kMemTrackCapacity));
            } else {
                Log_Print(kLogLevel_Info, "kMTBIOS_Seek - Invalid file handle: %i\n", static_cast<int>(h));
            }
            // An unknown handle is logged, yet the call still answers 0.
            result = 0;
            break;
        }
        case kMTBIOS_GetSpace: {
            const u32 total = pop32(), freeAddr = pop32();
            const u64 used = mt->UsedBytes();
            Bus_Write32Masked(sys, total, kMemTrackCapacity);
            // The records may hold more than the reported 1 MB, so the free space is held at 0
            // instead of wrapping.
            Bus_Write32Masked(sys, freeAddr, used < kMemTrackCapacity ? static_cast<u32>(kMemTrackCapacity - used) : 0);
            result = 0;
            break;
        }
        default:
            Log_Print(kLogLevel_Info, "Unhandled MT BIOS op: %i (%08X)\n", op,
                      Link68K_IsExecuting(sys) ? ret : 0u);
            break;
    }
    Link68K_SetReg(sys, 0, static_cast<u32>(result));
}

void MemTrack_WriteRecords(const CJaguarMemTrack* mt, SJaguarStateStream* s) {
    State_Put(s, static_cast<u32>(mt->records.size()));
    for (const SMemTrackRecord& r : mt->records) {
        State_Put<u32>(s, r.deleted ? 1 : 0);
        // A deleted record is stored as its mark alone. Leaving it out would renumber the records
        // after it and break the indices held by saved handles.
        if (r.deleted) continue;
        const u32 a = static_cast<u32>(strnlen(r.application, 31)), f = static_cast<u32>(strnlen(r.file, 31));
        // All three lengths come before the bytes they describe, so a reader can check them
        // against the stream before it copies anything.
        State_Put(s, a);
        State_Put(s, f);
        State_Put(s, r.Size());
        State_Write(s, r.application, a);
        State_Write(s, r.file, f);
        if (r.Size()) State_Write(s, r.data->data(), r.Size());
    }
}

bool MemTrack_SkipRecords(SJaguarStateStream* s) {
    // Works on a copy of the stream and stores it back at the end, so a refused table leaves the
    // caller's cursor where it was.
    SJaguarStateStream probe = *s;
    u32 count = 0;
    if (!State_Get(&probe, &count) || count > kMemTrackMaxRecords) return false;
    for (u32 i = 0; i < count; i++) {
        u32 deleted = 0, a = 0, f = 0, n = 0;
        if (!State_Get(&probe, &deleted)) return false;
        if (deleted) continue;
        if (!State_Get(&probe, &a) || !State_Get(&probe, &f) || !State_Get(&probe, &n)) return false;
        if (n >= kMemTrackImageLimit || !State_Skip(&probe, a) || !State_Skip(&probe, f) || !State_Skip(&probe, n))
            return false;
    }
    *s = probe;
    return true;
}

namespace {

// Reads records until the table ends or one does not fit the stream; answers false in the second case.
bool ReadRecordsUntilDamage(SJaguarStateStream* s, std::vector<SMemTrackRecord>* out) {
    u32 count = 0;
    if (!State_Get(s, &count)) return false;
    if (count > kMemTrackMaxRecords) return false;
    for (u32 i = 0; i < count; i++) {
        SMemTrackRecord r{};
        r.deleted = 1;
        u32 deleted = 0;
        if (!State_Get(s, &deleted)) return false;
        if (!deleted) {
            u32 a = 0, f = 0, n = 0;
            if (!State_Get(s, &a) || !State_Get(s, &f) || !State_Get(s, &n)) return false;
            // Summed in 64 bits so that huge lengths cannot wrap to a small total. Names and data
            // are read directly from the buffer below, which relies on this test.
            if (n >= kMemTrackImageLimit || static_cast<u64>(a) + f + n > State_Remaining(s)) return false;
            CopyName(r.application, reinterpret_cast<const char*>(s->data + s->cursor), a);
            // Skips the stored length even if CopyName kept just 31 bytes of it; otherwise the
            // next field would be read from the wrong place.
            State_Skip(s, a);
            CopyName(r.file, reinterpret_cast<const char*>(s->data + s->cursor), f);
            State_Skip(s, f);
            r.data = std::make_shared<std::vector<u8>>(s->data + s->cursor, s->data + s->cursor + n);
            State_Skip(s, n);
            r.deleted = 0;
        }
        // Deleted entries are added too, which keeps the indices as they were when saved. A record
        // cut short returns earlier and is not added.
        out->push_back(std::move(r));
    }
    return true;
}

}  // namespace

bool MemTrack_ReadRecords(CJaguarMemTrack* mt, SJaguarStateStream* s) {
    // The whole table is walked on a copy first, and the new records are swapped in at the end, so
    // a refusal changes neither the stream nor the current records.
    SJaguarStateStream check = *s;
    if (!MemTrack_SkipRecords(&check)) return false;
    std::vector<SMemTrackRecord> records;
    ReadRecordsUntilDamage(s, &records);
    mt->records.swap(records);
    return true;
}

void MemTrack_StateBlock(CJaguarMemTrack* mt, CStateIo& io) {
    // Version 0 is a CD unit without a memory track; only version 1 carries one.
    u32 version = 1;
    io.Local(&version, "memory-track version");
    if (!io.Ok() || version != 1) return;
    const u8 enabled = mt->st.enabled;  // a user setting, not machine state
    // The block goes through as raw bytes, so the layout of SMemTrackState is part of the save
    // format.
    io.Bytes(&mt->st, sizeof(mt->st), "memory-track state");
    if (io.Loading()) {
        // The name is compared with strcmp, so bytes from a stream must not leave it without a
        // terminator.
        mt->st.appName[31] = 0;
        mt->st.enabled = enabled;
    }
    u32 count = static_cast<u32>(mt->handles.size());
    if (!io.Read(&count, 0u, static_cast<u32>(kMemTrackMaxHandles), "memory-track handle count")) return;
    if (io.Loading()) mt->handles.assign(count, SMemTrackHandle{-1, 0, 1});
    for (u32 i = 0; i < count; i++) {
        // Outside saving, count may exceed the current list, so the loop starts from a closed
        // placeholder instead of reading mt->handles.
        SMemTrackHandle h = io.Saving() ? mt->handles[i] : SMemTrackHandle{-1, 0, 1};
        // The closed flag travels in four explicit bytes, which keeps the structure's padding out
        // of the stream.
        u8 tail[4] = {h.closed, 0, 0, 0};
        io.Value(h.record, "memory-track handle");
        io.Value(h.position, "memory-track handle");
        io.Bytes(tail, 4, "memory-track handle");
        h.closed = tail[0];
        if (io.Loading()) mt->handles[i] = h;
    }
    if (!io.Ok()) return;
    // The records come last, and just one path runs: saving writes them, checking walks over them
    // and loading replaces them.
    if (io.Saving())
        MemTrack_WriteRecords(mt, io.Stream());
    else if (io.Checking() ? !MemTrack_SkipRecords(io.Stream()) : !MemTrack_ReadRecords(mt, io.Stream()))
        io.Fail("memory-track records");
}

bool MemTrack_BuildImage(const CJaguarMemTrack* mt, std::vector<u8>* out) {
    SJaguarStateStream measure;
    // The first pass measures, so the buffer gets its exact size and a table that is too large
    // leaves *out unchanged.
    MemTrack_WriteRecords(mt, &measure);
    const u64 total = 12ull + measure.cursor;
    if (total >= kMemTrackImageLimit) {
        Log_Print(kLogLevel_Error, "Memory track too large to save (%llu bytes)\n",
                  static_cast<unsigned long long>(total));
        return false;
    }
    out->assign(static_cast<size_t>(total), 0);
    std::memcpy(out->data(), "KORVMTRK", 8);
    const u32 version = 1;
    std::memcpy(out->data() + 8, &version, 4);
    SJaguarStateStream w;
    w.data = out->data() + 12;
    w.capacity = measure.cursor;
    MemTrack_WriteRecords(mt, &w);
    return true;
}

bool MemTrack_LoadImage(CJaguarMemTrack* mt, const u8* data, u32 size) {
    u32 version = 0;
    // The tests depend on their order: the size is known to cover the header before the signature
    // is compared, and the version is copied out only after both have passed.
    if (!data || size < 12 || std::memcmp(data, "KORVMTRK", 8) != 0 || (std::memcpy(&version, data + 8, 4), version != 1)) {
        Log_Print(kLogLevel_Warning, "Memory-track image ignored: bad signature or version\n");
        mt->records.clear();
        return false;
    }
    SJaguarStateStream s;
    // The stream type wants a writable pointer, hence the cast; the record reader only takes bytes
    // from it.
    s.data = const_cast<u8*>(data) + 12;
    s.capacity = size - 12;
    // A damaged or short table keeps the records stored in full before the damage.
    std::vector<SMemTrackRecord> records;
    const bool whole = ReadRecordsUntilDamage(&s, &records);
    mt->records.swap(records);
    if (!whole) {
        Log_Print(kLogLevel_Warning, "Memory-track image damaged: kept the %u records before the damage\n",
                  static_cast<unsigned>(mt->records.size()));
        return false;
    }
    return true;
}
