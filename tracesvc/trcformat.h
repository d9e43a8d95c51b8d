// The parts of one trace service datagram:
//   <PRI>Mmm dd hh:mm:ss NAME[PID]: C L FILE(LINE): MESSAGE
// The head (up to and including "C L ") and the "(LINE): " part are
// formatted into caller buffers; FILE and MESSAGE are sent from the
// caller's memory as they are.
#ifndef VT_TRACESVC_TRCFORMAT_H
#define VT_TRACESVC_TRCFORMAT_H

#include <cstddef>
#include <ctime>

namespace vttrc {

// Facility user (1) times 8 plus the severity of level: 0 and 1 notice (5),
// 2 info (6), 3 and above debug (7).
int PriorityOf(unsigned level);

// The same, but a message whose first length bytes begin with "ERROR" is
// sent as err (3) and one beginning with "WARNING" as warning (4), whatever
// its level, so that a log reader's severity filter finds a run's failures.
// The thread id that the trace entry points put before every text ("%#x "
// and a blank, "0x76b ERROR: ...") is not part of the text for this.
// message may be null (taken as empty).
int PriorityOf(unsigned level, const char* message, size_t length);

// The service's own threshold from the text of VTSUITE_TRACE_LEVEL: a
// decimal number (values past 32 bits saturate); 0, null, empty or
// anything that is not wholly a decimal number gives the default 1.
unsigned ParseThreshold(const char* text);

// Large enough for any head with a name of up to 83 bytes.
constexpr size_t kHeadSize = 192;

// Writes "<PRI>Mmm dd hh:mm:ss NAME[PID]: C L " into buf (NUL-terminated;
// the day of the month padded with a blank to two columns, English month
// names as syslog writes them). PRI is priority, or PriorityOf(level) when
// priority is negative. Returns the length, or -1 when it does not fit in
// size.
int FormatHead(char* buf, size_t size, unsigned level, const std::tm& when,
               const char* name, long pid, int channelCode, int priority = -1);

// Writes "(LINE): " into buf; returns the length, or -1 when it does not fit.
int FormatLineTag(char* buf, size_t size, unsigned line);

// Bytes of message to send: at most length, never past its NUL, without
// the trailing CR and LF characters.
size_t MessageLength(const char* message, unsigned length);

// Writes a blank over every CR and LF of text[0, length), so that no value
// inside a record can start a line of its own in the log. Returns whether
// there was any.
bool BlankLineBreaks(char* text, size_t length);

}  // namespace vttrc

#endif
