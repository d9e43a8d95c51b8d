// Fault rows turned into what one call does: wait, raise, or bend the
// answer. Pure logic; the servant carries it out.
#ifndef QSD_FAULT_H
#define QSD_FAULT_H

#include <cstdint>
#include <string>
#include <vector>

#include "qsd/answer.h"

enum class QsFaultKind {
  kDelay,        // value: milliseconds
  kSystem,       // value: NAME or NAME:MINOR
  kRefused,      // value: CODE or CODE:REASON
  kResult,       // value: code; objects stay
  kResultEmpty,  // value: code; objects dropped
  kExtraProp,    // value: ID=VALUE
  kDropProp,     // value: ID
  kHugeValue,    // value: ID=BYTES
  kErrorInfo,    // value: CODE,DETAIL,EXTRA[,TEXT]
  kExit,         // value: exit status 0..255
};

struct QsFault {
  QsFaultKind kind = QsFaultKind::kDelay;
  int64_t number = 0;  // delay ms, result code, refused code, byte count,
                       // exit status
  int32_t propId = 0;  // extra-prop, drop-prop, huge-value
  uint32_t minor = 0;  // system
  std::string text;    // system name, refused reason, extra value, error text
  QsErrorEntry error;  // error-info
};

constexpr int64_t kQsMaxDelayMs = 3600000;
constexpr int64_t kQsMaxHugeBytes = 268435456;

// Parses one row. Returns true and fills *out; false with the reason in
// *why (out is then unspecified).
bool QsParseFault(const std::string& kind, const std::string& value,
                  QsFault* out, std::string* why);

// True when name is one of the system exceptions a fault can raise.
bool QsIsSystemExceptionName(const std::string& name);

// What one call does, in the order it does it.
struct QsFaultPlan {
  std::vector<int64_t> delaysMs;
  // After the delays: the process ends at once with exitStatus, without
  // an answer (the first kExit row), before any exception.
  bool exits = false;
  int exitStatus = 0;
  bool raises = false;  // raise exception (kSystem or kRefused)
  QsFault exception;
  std::vector<QsFault> edits;        // applied to the built answer, in order
  std::vector<std::string> ignored;  // "kind value: why" of bad rows
};

QsFaultPlan QsPlanFaults(const std::vector<QsFaultRow>& rows);

// Applies the answer-changing faults to answer, in order.
void QsApplyEdits(const std::vector<QsFault>& edits, QsAnswer* answer);

#endif  // QSD_FAULT_H
