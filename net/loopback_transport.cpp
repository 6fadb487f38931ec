// The in-process network transport: each connection is two byte pipes; a listener keeps the connections
// made to its port until they are accepted.
#include "net/loopback_transport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/thread_clock.h"

namespace {

// Bytes towards one end, each run of bytes readable from its delivery time on.
struct SPipe {
    struct SRun {
        // Time on the clock Now() reads, from which these bytes may be received.
        f64 readyMs;
        std::vector<u8> bytes;
        // Bytes of this run already taken; the run leaves the queue once this reaches its size.
        size_t read = 0;
    };
    // Ready times never decrease from front to back, so looking at the front run tells whether
    // anything can be read. NetSend keeps this: if the last run is due at 120 ms and a new one
    // works out to 105, it is set to 120 as well.
    std::deque<SRun> runs;
    // Stops further sends into the pipe; runs already queued stay readable unless whoever sets
    // this also clears them.
    bool broken = false;
};

// One handle given out as a KorvSocket: either a listener, which uses port and backlog and has no
// pipes, or one side of a connection. The listener flag must be tested before in or out is
// touched.
struct SEnd {
    bool listener = false;
    u32 port = 0;
    // One end's in is the other end's out. Sharing keeps a pipe alive for the peer after this end
    // has been deleted.
    std::shared_ptr<SPipe> in, out;
    std::deque<SEnd*> backlog;  // listener: connections not yet accepted
    bool behind = false;
    std::vector<u8> peerId;
    f64 sendDelayMs = 0.0;  // added to the latency of what this end sends
};

std::recursive_mutex g_lock;
std::map<u32, SEnd*> g_listeners;
// Owns every end, including those still in a backlog; a handle counts only while its pointer is in
// here.
std::vector<SEnd*> g_ends;
f64 (*g_clock)() = nullptr;
f64 g_latencyMs = 0.0;
f64 g_jitterMs = 0.0;
u32 g_jitterState = 1;
u32 g_maxRecv = 0;
std::vector<u8> g_nextPeerId = {127, 0, 0, 1};

f64 Now() { return g_clock ? g_clock() : App_GetTimeMs(); }

SEnd* End(KorvSocket s) { return static_cast<SEnd*>(s); }

// The pointer is compared, not read, so this can be asked about a handle that was already closed.
// It has to come before any access to the end's fields.
bool Known(SEnd* e) { return e && std::find(g_ends.begin(), g_ends.end(), e) != g_ends.end(); }

bool NetInit(bool) { return true; }
void NetShutdown() { Loopback_Reset(); }

KorvSocket NetListen(u32 port) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (port == 0 || port > 65535 || g_listeners.count(port)) return nullptr;
    SEnd* e = new SEnd();
    e->listener = true;
    e->port = port;
    g_listeners[port] = e;
    g_ends.push_back(e);
    return e;
}

KorvSocket NetConnect(const char* host, u32 port) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!host) return nullptr;
    auto it = g_listeners.find(port);
    if (it == g_listeners.end()) return nullptr;
    SEnd* mine = new SEnd();
    SEnd* theirs = new SEnd();
    // The pipes are crossed, and both exist before the accept: what the connecting end sends
    // meanwhile waits for the accepting side.
    mine->in = theirs->out = std::make_shared<SPipe>();
    mine->out = theirs->in = std::make_shared<SPipe>();
    theirs->peerId = g_nextPeerId;
    mine->peerId = {127, 0, 0, 1};
    it->second->backlog.push_back(theirs);
    g_ends.push_back(mine);
    g_ends.push_back(theirs);
    return mine;
}

KorvSocket NetAccept(KorvSocket listener) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* l = End(listener);
    if (!Known(l) || !l->listener || l->backlog.empty()) return nullptr;
    // Oldest connection first. The end has been in g_ends since the connect, so only its backlog
    // entry goes.
    SEnd* e = l->backlog.front();
    l->backlog.pop_front();
    return e;
}

bool NetIsAlive(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e)) return false;
    if (e->listener) return true;
    // What was sent before a close can still be read.
    return !e->in->broken || !e->in->runs.empty();
}

bool NetHasData(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || e->listener) return false;
    // Bytes still under way do not count here, though they keep a broken connection alive for
    // NetIsAlive.
    return !e->in->runs.empty() && e->in->runs.front().readyMs <= Now();
}

void NetClose(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e)) return;
    if (e->listener) {
        g_listeners.erase(e->port);
        // Connections nobody accepted break in both directions, so the connecting ends see them as
        // dead instead of waiting for an answer.
        for (SEnd* pending : e->backlog) pending->out->broken = pending->in->broken = true;
    } else {
        // Runs already sent stay in the out pipe for the peer to read; those towards this end are
        // dropped, as nobody is left to read them.
        e->out->broken = true;
        e->in->broken = true;
        e->in->runs.clear();
    }
    g_ends.erase(std::find(g_ends.begin(), g_ends.end(), e));
    delete e;
}

u32 NetRecv(KorvSocket s, void* buffer, u32 bytes) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || e->listener || !buffer) return 0;
    if (g_maxRecv != 0) bytes = std::min(bytes, g_maxRecv);
    const f64 now = Now();
    u32 got = 0;
    u8* out = static_cast<u8*>(buffer);
    // Reads across run boundaries as a stream does: with ready runs of 3 and 5 bytes, a request
    // for 6 takes 3 and 3 and leaves 2 in the second run.
    while (got < bytes && !e->in->runs.empty() && e->in->runs.front().readyMs <= now) {
        SPipe::SRun& run = e->in->runs.front();
        const size_t take = std::min<size_t>(bytes - got, run.bytes.size() - run.read);
        std::memcpy(out + got, run.bytes.data() + run.read, take);
        run.read += take;
        got += static_cast<u32>(take);
        if (run.read == run.bytes.size()) e->in->runs.pop_front();
    }
    return got;
}

u32 NetSend(KorvSocket s, const void* bytes, u32 count) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || e->listener || !bytes || count == 0 || e->out->broken) return 0;
    SPipe::SRun run;
    run.readyMs = Now() + g_latencyMs + e->sendDelayMs;
    if (g_jitterMs > 0.0) {
        // Unsigned wrap-around is intended; the same seed gives the same delays. The top 24 bits
        // divided by 2^24 give a fraction below 1, so a state of 0x80000000 with 10 ms of jitter
        // adds 5 ms.
        g_jitterState = g_jitterState * 1664525u + 1013904223u;
        run.readyMs += g_jitterMs * static_cast<f64>(g_jitterState >> 8) / static_cast<f64>(1u << 24);
    }
    // Bytes of one connection arrive in the order they were sent.
    if (!e->out->runs.empty()) run.readyMs = std::max(run.readyMs, e->out->runs.back().readyMs);
    run.bytes.assign(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + count);
    e->out->runs.push_back(std::move(run));
    return count;
}

u32 NetGetPeerId(KorvSocket s, u8* out, u32 max) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || !out) return 0;
    const u32 n = std::min<u32>(max, static_cast<u32>(e->peerId.size()));
    if (n) std::memcpy(out, e->peerId.data(), n);
    // A longer identity answers its whole length: the caller sees it did not fit.
    return static_cast<u32>(e->peerId.size());
}

bool NetIsBehind(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    return Known(e) && e->behind;
}

bool NetGetLatency(f32* ms, KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!ms || !Known(End(s))) return false;
    *ms = static_cast<f32>(2.0 * g_latencyMs);
    return true;
}

void NetSetTcpMode(bool) {}

}  // namespace

void Loopback_Install(SPluginInterface* r) {
    // Resetting first also clears the clock, latency and other settings, so a test sets them after
    // the install.
    Loopback_Reset();
    r->NetInit = NetInit;
    r->NetShutdown = NetShutdown;
    r->NetConnect = NetConnect;
    r->NetListen = NetListen;
    r->NetIsAlive = NetIsAlive;
    r->NetHasData = NetHasData;
    r->NetAccept = NetAccept;
    r->NetClose = NetClose;
    r->NetRecv = NetRecv;
    r->NetSend = NetSend;
    r->NetGetPeerId = NetGetPeerId;
    r->NetIsBehind = NetIsBehind;
    r->NetGetLatency = NetGetLatency;
    r->NetSetTcpMode = NetSetTcpMode;
}

void Loopback_Reset() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Listeners and backlogs hold plain pointers to these same ends, so deleting through this list
    // alone frees each one once.
    for (SEnd* e : g_ends) delete e;
    g_ends.clear();
    g_listeners.clear();
    g_clock = nullptr;
    g_latencyMs = 0.0;
    g_jitterMs = 0.0;
    g_maxRecv = 0;
    g_nextPeerId = {127, 0, 0, 1};
}

void Loopback_SetClock(f64 (*nowMs)()) { g_clock = nowMs; }
void Loopback_SetLatencyMs(f64 ms) { g_latencyMs = ms; }
void Loopback_SetJitterMs(f64 ms, u32 seed) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_jitterMs = ms;
    // The lowest bit is forced on, so seeds 4 and 5 give the same delays.
    g_jitterState = seed | 1;
}
void Loopback_SetMaxRecv(u32 bytes) { g_maxRecv = bytes; }

void Loopback_SetBehind(KorvSocket s, bool behind) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Known(End(s))) End(s)->behind = behind;
}

void Loopback_SetSendDelayMs(KorvSocket s, f64 ms) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Takes effect from the next send; queued runs keep their ready time.
    if (Known(End(s))) End(s)->sendDelayMs = ms;
}

void Loopback_SetNextPeerId(const u8* id, u32 bytes) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_nextPeerId.assign(id, id + bytes);
}

u64 Loopback_Pending(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || e->listener) return 0;
    u64 n = 0;
    // A partly read run counts with its remainder: 5 bytes with 3 read add 2.
    for (const SPipe::SRun& r : e->in->runs) n += r.bytes.size() - r.read;
    return n;
}

void Loopback_Break(KorvSocket s) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    SEnd* e = End(s);
    if (!Known(e) || e->listener) return;
    // Unlike NetClose, this drops the bytes in both directions, so neither end has anything left
    // to read. Both handles stay known until they are closed.
    e->in->broken = e->out->broken = true;
    e->in->runs.clear();
    e->out->runs.clear();
}
