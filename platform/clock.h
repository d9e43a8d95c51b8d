// The one clock of the system: the wall-clock time the trace records and
// the report stamp carry, and a monotonic count of milliseconds for
// everything that measures or waits (the progress line, the trace file's
// lock wait). The Env in force hands it out (Env::GetClock), so that a test
// that fixes or drives the time replaces one object.
#ifndef VT_PLATFORM_CLOCK_H
#define VT_PLATFORM_CLOCK_H

#include <cstdint>

struct SYSTEMTIME;

namespace vtplat {

class Clock {
 public:
  virtual ~Clock();
  // Local time with milliseconds. Here: the system's real-time clock.
  virtual void LocalTime(SYSTEMTIME* st);
  // Milliseconds of a monotonic clock; only differences mean anything.
  // Here: CLOCK_MONOTONIC.
  virtual uint64_t NowMs();

  // The system's clocks; lives for the whole process, any thread may use it.
  static Clock* System();
};

}  // namespace vtplat

#endif
