// Butch's command set: the 16-bit words written to DFFF0A (command in the high byte, parameter in the
// low byte), their answers through the response queue and the deferred seek, pause and unpause steps.
#include <cstdlib>

#include "cd/butch.h"
#include "core/log.h"

namespace {

// Decodes each command word the register page hands over, updates the drive state and answers
// through the response queue. Most answers are queued within the command itself; play and stop
// give theirs a due time that DeliverHead checks. Seek, pause and unpause finish in
// OnCommandEvent, called directly when there is no delay or later through a scheduled machine
// event carrying one of these tags.
enum : s32 {
    // WriteSerialControl cancels a pending seek by the literal tag 0, so this value has to stay 0.
    kCompletion_Seek = 0,
    kCompletion_Pause = 1,
    kCompletion_Unpause = 2,
};

// Microseconds, like the field times they are added to: about 166,667 for play and a full second
// for stop.
constexpr f64 kPlayAnswerDelay = 1000000.0 / 6.0;
constexpr f64 kStopAnswerDelay = 1000000.0;
const u32 kOversampling[5] = {1, 1, 2, 4, 8};

}  // namespace

// At 75 sectors a second the limits 1125 and 4500 are 15 and 60 seconds of disc. A distance under
// 16 gives 0, which makes Seek complete within the command.
f64 Butch_SeekTime(u32 distance) {
    if (distance < 16) return 0;
    if (distance < 1125) return 976.5625;
    if (distance < 4500) return 7812.5;
    return 62500;
}

void CJaguarButch::ApplySeekSpeedSetting(s32 index) {
    static const f64 kFactors[6] = {4.0, 2.0, 1.0, 0.75, 0.5, 0.0};
    index = index < 0 ? 0 : (index > 5 ? 5 : index);
    // Factor 0 (index 5) makes Seek skip the distance and finish at once.
    if (index != 2) m_block.seekFactor = kFactors[index];
}

// A word of 0x1502 gives command 0x15 with parameter 0x02. The disc reference needs no null check
// because InsertDisc puts a null image in place of a missing one.
void CJaguarButch::ExecuteCommand() {
    SButchRegs& r = m_block;
    const u32 cmd = (r.commandWord >> 8) & 0xFF;
    const u32 p = r.commandWord & 0xFF;
    const f64 now = m_host.currentTime(m_sys);
    CKorvaneCDImageBase& disc = *m_disc;
    switch (cmd) {
        case 0x01: {  // play
            // Queued before the parameter is looked at, so play with parameter 0 is answered too
            // but moves nothing.
            PushResponse(0x0100, now + kPlayAnswerDelay);
            if (p == 0) break;
            u32 t = p - 1;
            // Parameters count tracks from 1; a number past the last track plays the first.
            if (t >= disc.GetTrackCount()) t = 0;
            r.playTrack = static_cast<s32>(t);
            s32 m = 0, s = 0, f = 0;
            disc.GetTrackStartMsf(&m, &s, &f, t);
            // 75 frames make a second: 2:10:05 becomes (120 + 10) * 75 + 5 = 9755.
            const s32 start = (m * 60 + s) * 75 + f;
            r.sectorPosition = r.subCursor = r.subLatch = 0;
            r.currentSector = start;
            disc.SeekSector(static_cast<u32>(start));
            r.streaming = 1;
            break;
        }
        case 0x02:  // stop
            PushResponse(disc.IsReady() ? 0x0200 : 0x0402, now + kStopAnswerDelay);
            // A seek still pending would set streaming again after the stop; a late pause would
            // likewise undo the cleared flag below.
            m_host.cancelCommand(m_sys, kCompletion_Seek);
            r.streaming = 0;
            r.currentSector = 0;
            r.sectorPosition = r.subCursor = r.subLatch = 0;
            disc.SeekSector(0);
            m_host.cancelCommand(m_sys, kCompletion_Pause);
            m_host.cancelCommand(m_sys, kCompletion_Unpause);
            r.paused = 0;
            break;
        case 0x03:  // session info
            if (p < disc.GetSessionCount()) {
                s32 first = 0, last = 0, m = 0, s = 0, f = 0;
                disc.GetSessionTracks(&first, &last, p);
                disc.GetSessionLeadOutMsf(&m, &s, &f, p);
                // The casts keep each value in the low byte, so it cannot carry into the tag above
                // it.
                const u32 batch[5] = {0x2000u + static_cast<u8>(first), 0x2100u + static_cast<u8>(last),
                                      0x2200u + static_cast<u8>(m), 0x2300u + static_cast<u8>(s),
                                      0x2400u + static_cast<u8>(f)};
                PushResponses5(batch);
            } else {
                PushResponse(0x0400);
            }
            break;
        case 0x04:
        case 0x05: {  // pause, unpause
            const bool pause = cmd == 0x04;
            const f64 delay = pause ? m_delays.pauseDelay : m_delays.unpauseDelay;
            const s32 kind = pause ? kCompletion_Pause : kCompletion_Unpause;
            if (delay == 0) {
                OnCommandEvent(kind);
            } else {
                m_host.schedule(m_sys, now + delay, EButchEvent::Command, kind);
                // Shows in the control register at once, although the answer itself is queued when
                // the event fires.
                r.pending |= kButchPending_Queued;
            }
            break;
        }
        case 0x10:
            PushResponse(0x0100);
            r.seekMinutes = p;
            break;
        case 0x11:
            PushResponse(0x0100);
            r.seekSeconds = p;
            break;
        case 0x12:
            // The frame number starts the seek, so minutes and seconds must be written first. The
            // answers come from OnCommandEvent.
            r.seekFrames = p;
            Seek();
            break;
        case 0x14: {  // track info of a session
            // The session index comes from the emulated program: only sessions and tracks the disc has are
            // asked for.
            if (p >= disc.GetSessionCount()) break;
            const u32 n = disc.GetSessionTrackCount(p);
            const u32 first = disc.GetSessionFirstTrack(p);
            const u32 tracks = disc.GetTrackCount();
            // Session tracks count from 1, the disc's index from 0. With first = 3 the start is
            // read at index 2, and the increment before the batch reports it as 0x6003.
            u32 i = first > 0 ? first - 1 : 0;
            for (u32 k = 0; k < n && i < tracks; k++) {
                s32 m = 0, s = 0, f = 0;
                disc.GetTrackStartMsf(&m, &s, &f, i);
                i++;
                const u32 batch[5] = {0x6000u + static_cast<u8>(i), 0x6110u, 0x6200u + static_cast<u8>(m),
                                      0x6300u + static_cast<u8>(s), 0x6400u + static_cast<u8>(f)};
                PushResponses5(batch);
            }
            break;
        }
        case 0x15:
            r.driveMode = p;
            PushResponse(0x1700 + p);
            break;
        case 0x18: PushResponse(0x0100); break;
        case 0x50: PushResponse(disc.IsReady() ? 0x0300 : 0x0100); break;
        case 0x51:
            Log_Print(kLog_Info, "Implement: skDataCmd_SetVolume\n");
            PushResponse(0x0100);
            break;
        // Wider than 16 bits: for one session, a 32-bit read at DFFF0A returns the halves swapped,
        // 0x00010054.
        case 0x54: PushResponse(0x540000 + disc.GetSessionCount()); break;
        case 0x70:
            r.oversampling = kOversampling[p < 4 ? p : 4];
            PushResponse(r.commandWord);
            break;
        default: Log_Print(kLog_Info, "Unknown Butch command: %02X (param %02X)\n", cmd, p); break;
    }
}

void CJaguarButch::Seek() {
    SButchRegs& r = m_block;
    if (!r.memTrackStub) {
        r.memTrackStub = 1;
        m_host.memTrackInstallBios(m_sys);
    }
    // Minute 0xFF selects sector 0 whatever the seconds and frames hold.
    const s32 target = r.seekMinutes == 0xFF
                           ? 0
                           : static_cast<s32>((r.seekMinutes * 60 + r.seekSeconds) * 75 + r.seekFrames);
    f64 d = 0;
    if (r.seekFactor != 0) {
        // Must be taken before currentSector is overwritten. Subtracting as unsigned avoids signed
        // overflow, and the 64-bit absolute value copes with the most negative difference. From
        // 1000 to 5500 the distance is 4500, hence 62,500 microseconds at factor 1.
        const s64 distance = std::llabs(static_cast<s64>(static_cast<s32>(static_cast<u32>(r.currentSector) -
                                                                          static_cast<u32>(target))));
        d = Butch_SeekTime(static_cast<u32>(distance > 0xFFFFFFFFll ? 0xFFFFFFFFll : distance)) * r.seekFactor;
    }
    // The disc moves now even for a delayed seek; the delay holds back just the answers and the
    // stream.
    r.currentSector = target;
    r.sectorPosition = r.subCursor = r.subLatch = 0;
    m_disc->SeekSector(static_cast<u32>(target));
    if (d == 0) {
        OnCommandEvent(kCompletion_Seek);
        return;
    }
    // A new seek replaces the pending one, so the older event cannot restart the stream early.
    m_host.cancelCommand(m_sys, kCompletion_Seek);
    r.streaming = 0;
    m_host.schedule(m_sys, m_host.currentTime(m_sys) + d, EButchEvent::Command, kCompletion_Seek);
    r.pending |= kButchPending_Queued;
}

// A seek queues two answers, pause and unpause one. Pausing leaves streaming and the sector
// position alone; StreamStep stops on the paused flag, so unpausing resumes at the same place.
void CJaguarButch::OnCommandEvent(s32 kind) {
    switch (kind) {
        case kCompletion_Seek:
            PushResponse(0x0100);
            PushResponse(0x0100);
            m_block.streaming = 1;
            break;
        case kCompletion_Pause:
            PushResponse(0x0100);
            m_block.paused = 1;
            break;
        case kCompletion_Unpause:
            PushResponse(0x0100);
            m_block.paused = 0;
            break;
        default: break;
    }
}
