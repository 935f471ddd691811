#pragma once
// Waits with events processed, and the stop request.
//
// The rule, kept in this one place: a stop request (a signal, the menu, the
// close box, the end of the desktop session, the nightly restart, the
// instance rule) is only noted here. Every wait that processes events goes
// through WaitWithEvents, which returns Stopped as soon as a stop is noted;
// its caller ends its step at once. The stop handler (the unload) runs only
// from the top-level event loop, when no wait of this header is under way and
// no modal box runs its own loop, so it never frees what a worker still uses;
// its own waits last their time. A wait blocks in the event loop until an
// event or its deadline: it never polls. Under a test clock that is not the
// system's (foundation::Clock), each pass processes what is pending and lets
// the clock move one idle step instead.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace foundation {

enum class WaitEnd {
    Done,     // the condition became true
    TimedOut, // the duration went by first
    Stopped,  // a stop is noted: end the step now
};

// Processes events until `done` answers true, `durationMs` have passed on
// the tick, or a stop is noted; a negative duration or a stop already noted
// returns before any event, a duration of 0 handles what is pending once. Without a condition, the wait lasts
// its duration and answers TimedOut. `done` is asked after each event; for a
// condition that no event announces (a lock let go, a process ended),
// `lookAgainMs` > 0 also asks it at that interval.
WaitEnd WaitWithEvents(int64_t durationMs, const std::function<bool()> &done = {}, int lookAgainMs = 0);

// Processes the events pending now, without blocking; for a screen to be
// painted between steps. Answers false, processing nothing, once a stop is
// noted, unless the stop handler is the caller (the unload paints its splash).
bool ProcessPendingEvents();

// Where a stop comes from. Only the menu and the close box have a person
// in front of the screen to answer a question.
// QuitRequest: the instance rule's request to quit, from a process of this
// user that is not a newer copy of the program.
enum class StopOrigin { Signal, Menu, CloseBox, SessionEnd, NightlyRestart, InstanceRule, QuitRequest };

// Notes a stop (the first one noted is kept, unless a stop from the system
// comes after a person's: it takes over) and schedules the stop handler
// on the top-level event loop. Safe from any handler, never from a signal
// handler (the signal's own pipe calls it from the event loop).
void NoteStop(StopOrigin origin);
// Whether a stop is noted: any box, loop or worker may ask at any time.
bool StopNoted();
// How many stop requests came, the first included: a box open while a new
// one comes closes with its default answer (the unload waits for it).
uint64_t StopRequests();
// Async-signal-safe: a signal handler flags that a stop is on its way (the
// event loop notes it), so that a wait that processes no events, such as a
// record-manager retry, can give way.
void NoteStopSignalled();
// Whether a stop is noted or on its way from a signal.
bool StopPending();
// The origin of the stop noted, if any; the handler was called with the first.
std::optional<StopOrigin> NotedStopOrigin();
// Whether the stop noted has nobody to answer questions (all but the menu
// and the close box).
bool StopIsUnattended();
// The origin's name for log lines ("a signal (SIGTERM or SIGINT)"...).
std::string StopOriginName(StopOrigin origin);
// NoteStop(Signal) for a signal, HANGUP when it is the hang-up of the
// copy's terminal (SIGHUP), which the origin's name then tells.
void NoteSignalStop(bool hangUp);
// Who sent the quit request ("pid N: PROGRAM"), named with QuitRequest.
void SetQuitRequestSender(const std::string &sender);

// The one handler of a noted stop (the main window's unload). It is called
// once, from the top-level event loop.
void SetStopHandler(std::function<void(StopOrigin)> handler);
// Whether the caller is at the top level: no wait of this header under way
// and no modal loop open.
bool AtTopLevel();
// Forgets the noted stop and the handler (tests, and a start that was
// abandoned before any stop path).
void ResetStop();

} // namespace foundation
