#pragma once

#include <QSignalSpy>

#include <functional>

namespace tovrin::test {

// Lets every resumption queued so far run, with all that follows from it up to the next held call.
void settle();

// Lets queued work (detections, task continuations) run until `done` holds.
bool settle(const std::function<bool()>& done);

// Waits until `spy` has seen `count` signals. An answer that is ready at once is published
// without an event-loop turn, so the spy may have it already.
bool reached(QSignalSpy& spy, int count);

// Runs the global pool's jobs, the work on threads of their own and this thread's queued events,
// and all they queue in turn, until a turn of the event loop finds nothing to deliver; false if that takes
// longer than `limitMs`. Timers not yet due are not waited for.
bool drain(int limitMs = 30000);

} // namespace tovrin::test
