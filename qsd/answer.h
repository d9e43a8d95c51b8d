// Plain C++ form of what the query service answers, free of ORB types, so
// the store and the fault rules can be exercised without an ORB.
#ifndef QSD_ANSWER_H
#define QSD_ANSWER_H

#include <cstdint>
#include <string>
#include <vector>

struct QsProperty {
  int32_t id = 0;
  std::string value;
};

struct QsObject {
  std::string moid;
  std::string cls;
  std::vector<QsProperty> props;
};

struct QsErrorEntry {
  uint32_t code = 0;
  uint32_t detail = 0;
  uint32_t extra = 0;
  std::string text;
};

// One answer of GetMo_Mo or GetMo_Moid: result code plus both out-lists.
struct QsAnswer {
  int32_t result = 0;
  std::vector<QsObject> objects;
  std::vector<QsErrorEntry> errors;
};

// The raw text of one fault row as the store keeps it.
struct QsFaultRow {
  std::string kind;
  std::string value;
};

// Result codes of both operations (the interface's own numbers).
constexpr int32_t kQsSuccess = 0;
constexpr int32_t kQsNoHit = 1;
constexpr int32_t kQsServiceError = -2;

// Identifiers longer than this are never stored, so a lookup is no hit.
constexpr size_t kQsMaxMoidLength = 4096;
// Requests for more property entries than this are refused with -2.
constexpr size_t kQsMaxRequestProps = 4096;

// Error-entry codes of this service.
constexpr uint32_t kQsErrTooManyProps = 2;
constexpr uint32_t kQsErrStore = 3;

#endif  // QSD_ANSWER_H
