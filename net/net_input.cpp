// State-synchronised input: every machine runs the same software from the same state and must see the same
// pads on every frame. Each process sends its first controller's input for frame N + delay; a frame runs when
// every active player's input for it is known or, with rollback, can be predicted within the rewind ring's
// depth. A late input that differs from what a frame used asks the frame hooks to roll back and replay.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/cmdline.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/netplay.h"
#include "net/rewind_ring.h"

namespace {

// A frame that has waited this long counts as a stall; warnings come at most this often.
constexpr f64 kStallMs = 33.3;
constexpr f64 kWarningSpacingMs = 3000.0;
// From this warning on a client gives up and connects again.
constexpr u32 kWarningsBeforeReconnect = 4;
// A queue whose first input lies this far ahead at most is filled up to the current frame by a warning.
constexpr u64 kInsertFramesMax = 16;

// The axis value of larger magnitude (a tie keeps the first).
s32 Stronger(s32 a, s32 b) { return std::llabs(static_cast<s64>(b)) > std::llabs(static_cast<s64>(a)) ? b : a; }

// Two players on one pad: buttons, flags and the extra word combine, the faster speed and the stronger
// deflection of each axis win.
void Combine(SJaguarPadInput* into, const SJaguarPadInput& from) {
    if (into->type != from.type) return;
    into->buttons |= from.buttons;
    into->flags |= from.flags;
    into->extraButtons |= from.extraButtons;
    into->speed = std::max(into->speed, from.speed);
    into->x = Stronger(into->x, from.x);
    into->y = Stronger(into->y, from.y);
    into->unused0 = static_cast<u32>(Stronger(static_cast<s32>(into->unused0), static_cast<s32>(from.unused0)));
    into->unused1 = static_cast<u32>(Stronger(static_cast<s32>(into->unused1), static_cast<s32>(from.unused1)));
}

// Whether a received pad is what a frame ran with: the standard pad by its buttons, other devices by all
// their digital words and, when their axes are valid, the axes.
bool SamePad(const SJaguarPadInput& used, const SJaguarPadInput& got) {
    if (used.type != got.type) return false;
    if (used.type == kPadType_Standard) return used.buttons == got.buttons;
    if (used.flags != got.flags || used.buttons != got.buttons || used.extraButtons != got.extraButtons ||
        used.speed != got.speed)
        return false;
    if (!(got.flags & 1)) return true;
    return used.x == got.x && used.y == got.y && used.unused0 == got.unused0 && used.unused1 == got.unused1;
}

static_assert(u64{kNetInputBehindFrames} >= 2 * u64{kRewindRollbackSlots}, "late input within the rollback depth is kept");
static_assert(u64{kNetInputAheadFrames} >= 2 * (u64{kNetMaxInputDelay} + kRewindRollbackSlots), "an honest lead is kept");

// A queue is in frame order: the first entry past a frame, found by halving.
std::deque<SNetInputFrame>::iterator After(SNetInputQueue& q, u64 frame) {
    return std::upper_bound(q.frames.begin(), q.frames.end(), frame,
                            [](u64 f, const SNetInputFrame& e) { return f < e.frame; });
}

// The last entry of a frame, or null.
SNetInputFrame* Find(SNetInputQueue& q, u64 frame) {
    const auto it = After(q, frame);
    if (it == q.frames.begin() || std::prev(it)->frame != frame) return nullptr;
    return &*std::prev(it);
}

// Inserts in frame order, behind entries of the same frame, and answers the new entry's place.
size_t InsertInOrder(SNetInputQueue& q, const SNetInputFrame& f) {
    const auto it = q.frames.insert(After(q, f.frame), f);
    return static_cast<size_t>(it - q.frames.begin());
}

bool FrameNear(u64 frame, u64 current) {
    return frame + kNetInputBehindFrames >= current && frame <= current + kNetInputAheadFrames;
}

}  // namespace

bool CKorvaneNetSession::RollbackOn() {
    if (m_netDevice != kNetDevice_StateSync) return false;
    if (IsHost() || !m_welcomed.load()) return g_settings.Network.NetRewind == 1;
    return (m_welcomeFlags.load() & 1) != 0;
}

s32 CKorvaneNetSession::EffectiveDelay() {
    const s32 delay = m_inputDelay.load();
    // With rollback one frame of delay is left to prediction.
    return RollbackOn() && m_ring.size.load() != 0 && delay > 0 ? delay - 1 : delay;
}

void CKorvaneNetSession::UpdateSoftwareMatch() {
    // Asked before the peer lock: the answer takes the machine's lock.
    const u64 loaded = m_host->SoftwareLoaded() ? m_host->SoftwareHash() : 0;
    SKorvLockGuard lock(&m_peerLock);
    const bool sync = m_netDevice == kNetDevice_StateSync;
    const s32 own = m_ownIndex;
    const bool welcomed = m_welcomed.load();
    std::vector<SNetClientSlot> table = ClientTable();
    for (u32 i = 0; i < kNetInputQueues; ++i) {
        bool match = false;
        if (!sync) {
            match = false;
        } else if (static_cast<s32>(i) == own) {
            match = IsHost() ? loaded != 0 : welcomed && m_welcome.softwareHash == loaded;
        } else if (i == 0 && !IsHost()) {
            match = welcomed && m_welcome.softwareHash != 0 && m_welcome.softwareHash == loaded;
        } else if (i < table.size()) {
            match = (table[i].flags & 1) && table[i].softwareHash != 0 && table[i].softwareHash == loaded;
        }
        m_softwareMatch[i] = match;
    }
}

void CKorvaneNetSession::PadsOfClients(u32 padOf[kNetInputQueues]) {
    // Each client index plays its own pad, or the one its player chose ("NetStateSyncRemap" 1 to 8).
    SKorvLockGuard lock(&m_tableLock);
    for (u32 j = 0; j < kNetInputQueues; ++j) {
        padOf[j] = j;
        if (j < m_table.size() && (m_table[j].flags & 1) && m_table[j].remap >= 1 && m_table[j].remap <= 8)
            padOf[j] = static_cast<u32>(m_table[j].remap - 1);
    }
}

s32 CKorvaneNetSession::MergeFrameInputs(u64 frame, SJaguarPadInput pads[kPadMaxDevices], s32 padCount) {
    if (m_netDevice != kNetDevice_StateSync) return padCount;
    if (m_pending.size.load() != 0) {
        m_canRun = false;
        return 0;
    }
    const s32 b = EffectiveDelay();
    const u64 target = frame + static_cast<u64>(b);
    const u64 lead = std::max<u64>(m_ring.Depth(RollbackOn()), static_cast<u64>(b));
    const u64 epoch = m_inputEpoch.load();
    const s32 own = m_ownIndex;
    const bool ownKnown = own >= 0 && own < static_cast<s32>(kNetInputQueues);
    // The frame the pump holds received input against (a replay's frames lie behind it).
    if (m_ring.ReplayUntil() == 0) {
        m_frameNow = frame;
        m_frameKnown = true;
    }
    {
        SKorvLockGuard lock(&m_queueLock);
        for (SNetInputQueue& q : m_queues)
            while (!q.frames.empty() && q.frames.front().epoch != epoch) q.frames.pop_front();
    }
    m_canRun = CanRunFrame(frame);
    {
        SKorvLockGuard lock(&m_queueLock);
        if (!m_canRun.load() && ownKnown && m_queues[static_cast<u32>(own)].frames.size() >= static_cast<size_t>(b))
            return 0;
    }
    const bool replaying = m_ring.ReplayUntil() != 0;
    s32 count = padCount;
    if (replaying) {
        SRewindInputRecord record;
        const s32 slot = m_ring.FindFrame(frame);
        // The pads come from the queues again; the count starts from this machine's own, as when the frame
        // first ran (the recorded count is the merged one, which may hold a player that has left since).
        if (slot < 0 || !m_ring.ReadInput(slot, &record) || record.padCount == 0)
            Log_Print(kLog_Warning, "Missing catchup frame: %lld\n", static_cast<long long>(frame));
    }

    u32 padOf[kNetInputQueues];
    PadsOfClients(padOf);

    SJaguarPadInput ownPad = pads[0];
    bool queued = false;
    SJaguarPadInput merged[kPadMaxDevices];
    for (SJaguarPadInput& p : merged) p = Net_NeutralPad();
    {
        SKorvLockGuard lock(&m_queueLock);
        if (ownKnown && SoftwareMatches(static_cast<u32>(own)) && !replaying && count != 0) {
            SNetInputQueue& q = m_queues[static_cast<u32>(own)];
            if (q.frames.empty() || q.frames.back().frame != target) {
                // While the delay's pipeline fills, the frames it covers run with no input.
                if (q.frames.size() < static_cast<size_t>(b) || m_awaitingAcks.load()) ownPad = Net_NeutralPad();
                SNetInputFrame f;
                f.frame = target;
                f.epoch = epoch;
                f.player = static_cast<u32>(own);
                f.pad = ownPad;
                InsertInOrder(q, f);
                queued = true;
            }
        }
        const u64 keep = RollbackOn() ? lead + 4 : 0;
        bool written[kPadMaxDevices] = {};
        for (u32 j = 0; j < kNetInputQueues; ++j) {
            SNetInputQueue& q = m_queues[j];
            if (q.frames.empty() || !Plays(j, frame, epoch)) continue;
            const SNetInputFrame* e = Find(q, frame);
            if (!e) continue;
            const u32 o = padOf[j];
            if (!written[o])
                merged[o] = e->pad;
            else
                Combine(&merged[o], e->pad);
            written[o] = true;
            count = std::max(count, static_cast<s32>(o + 1));
            while (!q.frames.empty() && q.frames.front().frame + keep <= frame) q.frames.pop_front();
        }
    }
    std::memcpy(pads, merged, sizeof(merged));
    if (queued) {
        SKorvLockGuard lock(&m_outgoingLock);
        SNetInputFrame f;
        f.frame = target;
        f.player = static_cast<u32>(own);
        f.pad = ownPad;
        m_outgoing.push_back(f);
    }
    if (replaying) {
        const s32 slot = m_ring.FindFrame(frame);
        if (slot >= 0) m_ring.WriteInput(slot, pads, static_cast<u32>(std::max(count, 0)));
    }
    return std::max(count, 1);
}

bool CKorvaneNetSession::CanRunFrame(u64 frame) {
    m_waitingFor = 0;
    if (m_netDevice != kNetDevice_StateSync) return true;
    const s32 own = m_ownIndex;
    // An index past the queues takes no part in the exchange (a host of this program never gives one).
    if (own < 0 || own >= static_cast<s32>(kNetInputQueues)) return true;
    if (m_ring.ReplayUntil() != 0) return true;
    if (m_awaitingAcks.load()) return false;
    const u64 a = static_cast<u64>(EffectiveDelay());
    // Prediction needs the ring: a frame predicted without a stored state could never be corrected.
    const bool predict = RollbackOn() && m_ring.size.load() != 0;
    const u32 fill = m_ring.fill.load();
    // A late input must still find its frame in the ring: prediction stops within the ring's depth.
    const u64 limit = std::min<u64>(std::max<u64>(a, m_ring.Depth(RollbackOn())), kRewindRollbackSlots);
    const u64 epoch = m_inputEpoch.load();
    SKorvLockGuard lock(&m_queueLock);
    // Read under the queue lock, which a departure holds while it changes the mask.
    const u32 mask = m_activeMask.load();
    const bool maskKnown = m_maskKnown.load();
    if (m_queues[static_cast<u32>(own)].frames.size() < a) return true;
    for (u32 i = 0; i < kNetInputQueues; ++i) {
        if (static_cast<s32>(i) == own) continue;
        if (Departed(i, epoch)) {
            if (!Plays(i, frame, epoch)) continue;
        } else if (!maskKnown || !(mask & (1u << i)) || !SoftwareMatches(i)) {
            continue;
        }
        SNetInputQueue& q = m_queues[i];
        u64 behind = 0;
        if (q.hasLast && q.lastEpoch != epoch) q.hasLast = false;
        if (q.hasLast && q.lastFrame < frame) behind = frame - q.lastFrame;
        if (Find(q, frame)) continue;
        if (!predict) {
            m_waitingFor = 1u << i;
            return false;
        }
        if (fill >= kRewindRollbackSlots && limit != 0) {
            // A player not heard from since the epoch began counts as too far behind: its first input could
            // otherwise be for a frame the ring no longer holds.
            if (!q.hasLast || behind >= limit - 1) {
                m_waitingFor = 1u << i;
                return false;
            }
        }
        SNetInputFrame guess;
        guess.frame = frame;
        guess.epoch = epoch;
        guess.predicted = 1;
        guess.player = i;
        guess.pad = Net_NeutralPad();
        const SNetInputFrame* confirmed = nullptr;
        const SNetInputFrame* predicted = nullptr;
        for (auto it = std::make_reverse_iterator(After(q, frame)); it != q.frames.rend(); ++it) {
            if (!it->predicted) {
                confirmed = &*it;
                break;
            }
            if (!predicted) predicted = &*it;
        }
        if (confirmed)
            guess.pad = confirmed->pad;
        else if (predicted)
            guess.pad = predicted->pad;
        InsertInOrder(q, guess);
    }
    return true;
}

void CKorvaneNetSession::TakeRemoteInputs(u64 currentFrame) {
    {
        SKorvLockGuard lock(&m_receivedLock);
        if (m_received.empty()) return;
        m_received.swap(m_receivedSwap);
        m_receivedCount.fill(0);
    }
    ApplyRemoteInputs(m_receivedSwap, currentFrame);
    m_receivedSwap.clear();
}

void CKorvaneNetSession::ApplyRemoteInputs(std::vector<SNetInputFrame>& received, u64 currentFrame) {
    const bool rollback = RollbackOn();
    const u64 epoch = m_inputEpoch.load();
    u32 padOf[kNetInputQueues];
    PadsOfClients(padOf);
    bool mismatch = false;
    u64 earliest = 0;
    // Held against the frame starting now once this epoch's first frame has been merged (before, the frame
    // belongs to the state that a received one is about to replace).
    const bool near = m_frameKnown.load();
    SKorvLockGuard lock(&m_queueLock);
    for (const SNetInputFrame& r : received) {
        if (r.epoch != epoch || r.player >= kNetInputQueues) continue;
        if (near && !FrameNear(r.frame, currentFrame)) continue;
        // Nothing of a player that has left counts from its departure on.
        if (Departed(r.player, epoch) && r.frame >= m_departures[r.player].frame) continue;
        SNetInputQueue& q = m_queues[r.player];
        // A frame's input arrives once; a second one replaces it (a guess, or what a peer sent again).
        auto place = After(q, r.frame);
        if (place == q.frames.begin() || std::prev(place)->frame != r.frame) {
            if (q.frames.size() >= kNetInputHeldMax) continue;
            SNetInputFrame f;
            f.frame = r.frame;
            place = std::next(q.frames.insert(place, f));
        }
        const size_t at = static_cast<size_t>(std::prev(place) - q.frames.begin());
        SNetInputFrame& e = q.frames[at];
        e.pad = r.pad;
        e.predicted = 0;
        e.epoch = epoch;
        e.player = r.player;
        q.hasLast = true;
        q.lastFrame = r.frame;
        q.lastEpoch = epoch;
        if (!rollback || r.frame >= currentFrame) continue;
        const u32 o = padOf[r.player];
        const s32 slot = m_ring.FindFrame(r.frame);
        SRewindInputRecord used;
        if (slot < 0 || !m_ring.ReadInput(slot, &used)) {
            Log_Print(kLog_Warning, "Rewind - frame not found (%lld)\n", static_cast<long long>(r.frame));
            continue;
        }
        if (o < used.padCount && SamePad(used.pads[o], r.pad)) continue;
        if (mismatch && r.frame >= earliest) continue;
        mismatch = true;
        earliest = r.frame;
        // The frames after it that were guessed take this input as their new guess.
        for (size_t k = at + 1; k < q.frames.size() && q.frames[k].predicted; ++k) q.frames[k].pad = r.pad;
    }
    if (mismatch) RequestRollback(earliest);
}

void CKorvaneNetSession::RequestRollback(u64 frame) {
    u64 current = m_rewindToFrame.load();
    while ((current == 0 || current > frame) && !m_rewindToFrame.compare_exchange_weak(current, frame)) {
    }
}

bool CKorvaneNetSession::Plays(u32 index, u64 frame, u64 epoch) const {
    if (Departed(index, epoch)) return m_departures[index].played && frame < m_departures[index].frame;
    return SoftwareMatches(index);
}

void CKorvaneNetSession::Depart(u32 index, u64 epoch) {
    if (Departed(index, epoch)) return;
    SNetDeparture& d = m_departures[index];
    const SNetHeard& h = m_heard[index];
    d.valid = true;
    d.epoch = epoch;
    // A player not heard from in this epoch took part in no frame of it.
    d.frame = h.valid && h.epoch == epoch ? h.frame + 1 : 0;
    d.played = SoftwareMatches(index);
    // Frames from the departure on that already ran with a guess of its input run again without it.
    SNetInputQueue& q = m_queues[index];
    bool guessed = false;
    u64 earliest = 0;
    for (auto it = q.frames.begin(); it != q.frames.end();) {
        if (it->frame < d.frame) {
            ++it;
            continue;
        }
        if (!guessed || it->frame < earliest) earliest = it->frame;
        guessed = true;
        it = q.frames.erase(it);
    }
    Log_Print(kLog_Info, "Player %u left at frame %llu.\n", static_cast<unsigned>(index),
              static_cast<unsigned long long>(d.frame));
    if (guessed && earliest != 0 && RollbackOn()) RequestRollback(earliest);
}

void CKorvaneNetSession::SetActiveMask(u32 mask) {
    {
        SKorvLockGuard lock(&m_queueLock);
        const u32 before = m_maskKnown.load() ? m_activeMask.load() : 0;
        const u64 epoch = m_inputEpoch.load();
        for (u32 i = 0; i < kNetInputQueues; ++i)
            if ((before & (1u << i)) && !(mask & (1u << i))) Depart(i, epoch);
        m_activeMask = mask;
        m_maskKnown = true;
    }
    TrimInactiveQueues();
}

SNetDeparture CKorvaneNetSession::Departure(u32 index) {
    SKorvLockGuard lock(&m_queueLock);
    if (index >= kNetInputQueues || !Departed(index, m_inputEpoch.load())) return SNetDeparture();
    return m_departures[index];
}

bool CKorvaneNetSession::StallCheck(u64 currentFrame) {
    if (m_netDevice != kNetDevice_StateSync) return true;
    if (m_canRun.exchange(false) || m_receivingBulk.load()) {
        m_stallStartMs = 0.0;
        m_warnings = 0;
        return true;
    }
    const f64 now = m_host->NowMs();
    if (m_stallStartMs == 0.0) m_stallStartMs = now;
    bool warn = false;
    if (now - m_stallStartMs >= kStallMs && m_host->UiExists()) {
        m_stallStartMs = 0.0;
        if (now - m_lastWarningMs >= kWarningSpacingMs) {
            m_lastWarningMs = now;
            ++m_warnings;
            warn = true;
        }
    }
    if (!warn) return false;
    // The sound stops from the main thread's next turn: the audio output may wait for threads that need the
    // machine's lock, which this thread holds.
    m_stopAudio = true;
    if (!IsHost() && m_warnings >= kWarningsBeforeReconnect) {
        m_stallStartMs = 0.0;
        m_lastWarningMs = 0.0;
        m_warnings = 0;
        m_netplay.RequestedMode() = kNetMode_None;
        Show(L"***(color=[1.0,1.0,0.0])*" + Text(L"STR_NET_CONNTIMEOUT") + L" " + Text(L"STR_NET_CONNRECONNECT") +
             L"***(color=default)*");
        m_netplay.ReconnectMs() = now + 200.0;
        return false;
    }
    if (IsHost() && m_warnings >= kWarningsBeforeReconnect) {
        // The host gives up on the player the frame waits for as a client gives up on its host; the main
        // thread's next turn drops it (the peer list is not this thread's).
        m_stallStartMs = 0.0;
        m_lastWarningMs = 0.0;
        m_warnings = 0;
        m_giveUpOn.fetch_or(m_waitingFor.load());
        return false;
    }
    Log_PrintW(kLog_Warning, L"%ls (%lld)\n", Text(L"STR_NET_CONNWARN").c_str(), static_cast<long long>(currentFrame));
    const u64 epoch = m_inputEpoch.load();
    SKorvLockGuard lock(&m_queueLock);
    for (u32 i = 0; i < kNetInputQueues; ++i) {
        SNetInputQueue& q = m_queues[i];
        if (q.frames.empty()) continue;
        const SNetInputFrame first = q.frames.front();
        if (first.epoch != epoch || first.frame <= currentFrame || first.frame > currentFrame + kInsertFramesMax) continue;
        for (u64 f = first.frame; f-- > currentFrame;) {
            SNetInputFrame copy = first;
            copy.frame = f;
            q.frames.push_front(copy);
            Log_Print(kLog_Info, "Insert frame (%i): %lld\n", static_cast<int>(i), static_cast<long long>(f));
        }
    }
    return false;
}

void CKorvaneNetSession::ClearInputQueues() {
    if (m_netDevice != kNetDevice_StateSync) return;
    m_frameKnown = false;
    m_ring.Clear();
    SKorvLockGuard lock(&m_queueLock);
    for (SNetInputQueue& q : m_queues) q = SNetInputQueue();
}

void CKorvaneNetSession::TrimInactiveQueues() {
    if (!m_maskKnown.load()) return;
    const u32 mask = m_activeMask.load();
    const u64 epoch = m_inputEpoch.load();
    SKorvLockGuard lock(&m_queueLock);
    // A player that left keeps the inputs of the frames before its departure: a peer that lags behind still
    // runs them.
    for (u32 i = 0; i < kNetInputQueues; ++i)
        if (!(mask & (1u << i)) && !Departed(i, epoch)) m_queues[i].frames.clear();
}

void CKorvaneNetSession::SendInputFrame(s32 player, u64 frame, const SJaguarPadInput& pad) {
    SendAll(Net_BuildInput(static_cast<u32>(player), frame, pad).bytes);
}

void CKorvaneNetSession::SendEpoch(KorvSocket s) { Send(s, Net_BuildU64(kNetMsg_Epoch, m_inputEpoch.load()).bytes); }

bool CKorvaneNetSession::HandleInput(const u8* payload, u32 bytes) {
    SNetInputFrame f;
    Net_ParseInput(payload, bytes, &f.player, &f.frame, &f.pad);
    if (f.player >= kNetInputQueues || m_netDevice != kNetDevice_StateSync) return false;
    // Input far from the session's frame, or more of one player than a frame start could need, is refused (and
    // not relayed): a peer cannot make the frame start slow or the queues grow without bound.
    if (m_frameKnown.load() && !FrameNear(f.frame, m_frameNow.load())) return false;
    f.epoch = m_inputEpoch.load();
    SKorvLockGuard queue(&m_queueLock);
    // Input for the index of a player that has left is not its (a newcomer given the index waits for the
    // next epoch): dropped, and not relayed.
    if (Departed(f.player, f.epoch)) return false;
    SKorvLockGuard lock(&m_receivedLock);
    if (m_receivedCount[f.player] >= kNetInputHeldMax) return false;
    ++m_receivedCount[f.player];
    SNetHeard& h = m_heard[f.player];
    if (!h.valid || h.epoch != f.epoch || f.frame > h.frame) h = {true, f.epoch, f.frame};
    m_received.push_back(f);
    return true;
}

size_t CKorvaneNetSession::ReceivedInputCount() {
    SKorvLockGuard lock(&m_receivedLock);
    return m_received.size();
}

void CKorvaneNetSession::OnEpoch(u64 epoch) {
    ClearInputQueues();
    m_inputEpoch = epoch;
}

SNetInputQueue CKorvaneNetSession::InputQueue(u32 index) {
    SKorvLockGuard lock(&m_queueLock);
    return index < kNetInputQueues ? m_queues[index] : SNetInputQueue();
}
