#pragma once
// An in-process network transport: the network slots of a plug-in record served by byte pipes inside this
// process, for tests and benchmarks of netplay without sockets. Its clock can be replaced (time then moves
// only when the test moves it); data sent becomes readable after a set latency; receives can be cut to a
// few bytes at a time; and a connection can be marked as backing up (the behind flag).
#include "core/types.h"
#include "plugins/common/plugin_api.h"

// Fills the record's network slots with the loopback's and forgets every earlier connection.
void Loopback_Install(SPluginInterface* record);
// Closes and forgets everything; the settings below return to their defaults (real clock, no latency,
// whole receives).
void Loopback_Reset();
// The clock of the transport (null: App_GetTimeMs). Latency is measured on it.
void Loopback_SetClock(f64 (*nowMs)());
void Loopback_SetLatencyMs(f64 ms);
// Each send is delayed by up to this many milliseconds more, drawn from a generator seeded here; a
// connection still delivers its bytes in order (as a stream socket does).
void Loopback_SetJitterMs(f64 ms, u32 seed);
// At most this many bytes per NetRecv (0: no limit).
void Loopback_SetMaxRecv(u32 bytes);
void Loopback_SetBehind(KorvSocket s, bool behind);
// What this end sends arrives this many milliseconds later than the latency says (a slow peer).
void Loopback_SetSendDelayMs(KorvSocket s, f64 ms);
// The identity NetGetPeerId reports for connections made from now on (1..256 bytes; empty: none).
void Loopback_SetNextPeerId(const u8* id, u32 bytes);
// Bytes waiting (sent, maybe not yet delivered) towards this end.
u64 Loopback_Pending(KorvSocket s);
// Breaks the connection: both ends are no longer alive.
void Loopback_Break(KorvSocket s);
