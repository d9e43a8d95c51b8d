// The CallTimeout setting of a framework domain as the ORB is given it.
#ifndef VT_FWLIB_VTCALLTIMEOUT_H
#define VT_FWLIB_VTCALLTIMEOUT_H

// Milliseconds a call may take when the setting gives no usable bound.
#define VTNMORB_DEFAULT_CALL_TIMEOUT 30000u
// The longest bound the setting can ask for: one hour.
#define VTNMORB_MAX_CALL_TIMEOUT 3600000u

// The bound that the text of a CallTimeout value (as the ini reader hands
// it over, blanks trimmed; null for a missing key) asks for, read like the
// ini's other numbers: an optional sign and the leading decimal digits.
// Returns VTNMORB_DEFAULT_CALL_TIMEOUT for a missing, empty, non-numeric,
// zero or negative value and for one past 2147483647 (which the 32-bit
// reader would wrap into another, perhaps endless, bound);
// VTNMORB_MAX_CALL_TIMEOUT for one above it; otherwise the value. Never 0.
unsigned int VtCallTimeoutOf(const char* text);

#endif  // VT_FWLIB_VTCALLTIMEOUT_H
