/*
 * Turns stored fault rows into a plan and applies the plan's edits to an answer. QsPlanFaults
 * passes each row to QsParseFault, which checks the text and fills a QsFault, then sorts the
 * result into delays, one exit, one exception or the list of edits. QsApplyEdits later runs those
 * edits over a finished QsAnswer. Nothing here sleeps, exits or raises: the plan only says so, and
 * its user must act on it. The functions share no changing state.
 */
#include "qsd/fault.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The names a system fault may carry; the comparison is exact, including case.
const char* const kSystemNames[] = {
    "COMM_FAILURE", "TRANSIENT", "TIMEOUT",       "OBJECT_NOT_EXIST",
    "BAD_PARAM",    "NO_MEMORY", "NO_PERMISSION", "NO_RESOURCES",
    "INTERNAL",     "MARSHAL",   "IMP_LIMIT",     "BAD_OPERATION",
    "UNKNOWN",
};

// Whole-text decimal (or 0x hex when hex is set) in [lo, hi].
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, bool hex,
              int64_t* out) {
  // A signed 64-bit decimal needs at most 20 characters, so longer text is refused before it is
  // parsed.
  if (text.empty() || text.size() > 24) return false;
  const char* begin = text.c_str();
  int base = 10;
  // The prefix counts only with something after it: "0x1F" gives 31, while a bare "0x" stays
  // decimal and fails at the x.
  if (hex && text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  // strtoll would accept these leading characters. A minus sign passes and is left to the range
  // check.
  if (*begin == ' ' || *begin == '+' || *begin == '\t') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(begin, &end, base);
  // errno catches a value too large for long long, and the end check catches trailing text such as
  // "12ms".
  if (errno != 0 || end == begin || *end != '\0') return false;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParsePropId(const std::string& text, int32_t* out) {
  int64_t v;
  if (!ParseInt(text, INT32_MIN, INT32_MAX, false, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The range is checked on 64 bits before the cast, so "-1" and 4294967296 are refused instead of
// wrapping.
bool ParseU32(const std::string& text, uint32_t* out) {
  int64_t v;
  if (!ParseInt(text, 0, UINT32_MAX, true, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Splits at the first sep; later ones stay in tail. Without a sep both outputs keep their values.
// tail may be the same string as text, as error-info uses it, so head must be taken before tail is
// assigned.
bool SplitAt(const std::string& text, char sep, std::string* head,
             std::string* tail) {
  const size_t at = text.find(sep);
  if (at == std::string::npos) return false;
  *head = text.substr(0, at);
  *tail = text.substr(at + 1);
  return true;
}

// Finds the first entry with id. The pointer goes into props and is no longer valid once props
// grows.
QsProperty* FindProp(QsObject* obj, int32_t id) {
  for (QsProperty& p : obj->props)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

bool QsIsSystemExceptionName(const std::string& name) {
  for (const char* known : kSystemNames)
    if (name == known) return true;
  return false;
}

// Works on a local fault, so *out is written only on success and *why only on failure.
bool QsParseFault(const std::string& kind, const std::string& value,
                  QsFault* out, std::string* why) {
  QsFault f;
  std::string head, tail;
  bool ok = false;
  if (kind == "delay") {
    f.kind = QsFaultKind::kDelay;
    ok = ParseInt(value, 0, kQsMaxDelayMs, false, &f.number);
    if (!ok) *why = "delay takes milliseconds 0..3600000";
  } else if (kind == "system") {
    f.kind = QsFaultKind::kSystem;
    f.text = value;
    // "TRANSIENT:0x2" gives the name TRANSIENT and minor 2; without a colon minor keeps its
    // default.
    if (SplitAt(value, ':', &head, &tail)) {
      f.text = head;
      ok = ParseU32(tail, &f.minor);
    } else {
      ok = true;
    }
    ok = ok && QsIsSystemExceptionName(f.text);
    if (!ok) *why = "system takes NAME or NAME:MINOR of a known exception";
  } else if (kind == "refused") {
    f.kind = QsFaultKind::kRefused;
    // Only the first colon separates, so a reason may contain more of them.
    if (SplitAt(value, ':', &head, &tail)) {
      f.text = tail;
    } else {
      head = value;
    }
    ok = ParseInt(head, INT32_MIN, INT32_MAX, false, &f.number);
    if (!ok) *why = "refused takes CODE or CODE:REASON";
  } else if (kind == "result" || kind == "result-empty") {
    f.kind = kind == "result" ? QsFaultKind::kResult
                              : QsFaultKind::kResultEmpty;
    ok = ParseInt(value, INT32_MIN, INT32_MAX, false, &f.number);
    if (!ok) *why = kind + " takes a signed 32-bit code";
  } else if (kind == "extra-prop") {
    f.kind = QsFaultKind::kExtraProp;
    // VALUE may be empty or hold further equals signs: "7=a=b" is property 7 with the value "a=b".
    ok = SplitAt(value, '=', &head, &f.text) && ParsePropId(head, &f.propId);
    if (!ok) *why = "extra-prop takes ID=VALUE";
  } else if (kind == "drop-prop") {
    f.kind = QsFaultKind::kDropProp;
    ok = ParsePropId(value, &f.propId);
    if (!ok) *why = "drop-prop takes a property ID";
  } else if (kind == "huge-value") {
    f.kind = QsFaultKind::kHugeValue;
    // The upper limit matters because QsApplyEdits builds a string of this size for each object.
    ok = SplitAt(value, '=', &head, &tail) && ParsePropId(head, &f.propId) &&
         ParseInt(tail, 0, kQsMaxHugeBytes, false, &f.number);
    if (!ok) *why = "huge-value takes ID=BYTES, BYTES 0..268435456";
  } else if (kind == "error-info") {
    f.kind = QsFaultKind::kErrorInfo;
    std::string code, detail, extra, rest = value;
    ok = SplitAt(rest, ',', &code, &rest) && SplitAt(rest, ',', &detail, &rest);
    // A fourth field is optional and keeps its commas: "3,0,7,disk, full" has extra 7 and the text
    // "disk, full". With "3,0,7" no comma is left, so rest is the extra field itself.
    if (ok && !SplitAt(rest, ',', &extra, &f.error.text)) extra = rest;
    ok = ok && ParseU32(code, &f.error.code) &&
         ParseU32(detail, &f.error.detail) && ParseU32(extra, &f.error.extra);
    if (!ok) *why = "error-info takes CODE,DETAIL,EXTRA[,TEXT]";
  } else if (kind == "exit") {
    f.kind = QsFaultKind::kExit;
    ok = ParseInt(value, 0, 255, false, &f.number);
    if (!ok) *why = "exit takes an exit status 0..255";
  } else {
    *why = "unknown fault kind";
  }
  if (ok) *out = f;
  return ok;
}

// Delays add up in row order, but only the first exit and the first exception count. A row that
// doesn't parse is noted with its reason and doesn't stop the rows after it.
QsFaultPlan QsPlanFaults(const std::vector<QsFaultRow>& rows) {
  QsFaultPlan plan;
  for (const QsFaultRow& row : rows) {
    QsFault f;
    std::string why;
    if (!QsParseFault(row.kind, row.value, &f, &why)) {
      plan.ignored.push_back(row.kind + " " + row.value + ": " + why);
      continue;
    }
    switch (f.kind) {
      case QsFaultKind::kDelay: plan.delaysMs.push_back(f.number); break;
      case QsFaultKind::kExit:
        if (!plan.exits) {
          plan.exits = true;
          plan.exitStatus = static_cast<int>(f.number);
        }
        break;
      case QsFaultKind::kSystem:
      case QsFaultKind::kRefused:
        // system and refused share this one place, so whichever comes first shuts out the other.
        if (!plan.raises) {
          plan.raises = true;
          plan.exception = f;
        }
        break;
      default: plan.edits.push_back(f); break;
    }
  }
  return plan;
}

// Edits run in list order and see what earlier ones left: an extra-prop after a result-empty finds
// no objects to extend. The casts of number to 32 bits rely on the ranges QsParseFault checked.
void QsApplyEdits(const std::vector<QsFault>& edits, QsAnswer* answer) {
  for (const QsFault& f : edits) {
    switch (f.kind) {
      case QsFaultKind::kResult:
        answer->result = static_cast<int32_t>(f.number);
        break;
      case QsFaultKind::kResultEmpty:
        answer->result = static_cast<int32_t>(f.number);
        // The error entries stay; only the objects go.
        answer->objects.clear();
        break;
      case QsFaultKind::kExtraProp:
        // The entry is added even when the id is already there, so an object can end up with
        // duplicates.
        for (QsObject& obj : answer->objects)
          obj.props.push_back({f.propId, f.text});
        break;
      case QsFaultKind::kDropProp:
        for (QsObject& obj : answer->objects) {
          // Drops each entry with the id, duplicates included, and keeps the order of the rest.
          std::vector<QsProperty> kept;
          for (QsProperty& p : obj.props)
            if (p.id != f.propId) kept.push_back(std::move(p));
          obj.props = std::move(kept);
        }
        break;
      case QsFaultKind::kHugeValue:
        for (QsObject& obj : answer->objects) {
          // Built anew for each object, because the string is moved into the property below.
          std::string big(static_cast<size_t>(f.number), 'x');
          // Only the first entry with the id is replaced; an object without one gains it.
          if (QsProperty* p = FindProp(&obj, f.propId))
            p->value = std::move(big);
          else obj.props.push_back({f.propId, std::move(big)});
        }
        break;
      case QsFaultKind::kErrorInfo: answer->errors.push_back(f.error); break;
      // Delays, exits and exceptions change nothing in an answer.
      default: break;
    }
  }
}
