// The node properties vtroster reads, each stated once: which property the
// framework is asked for, which attribute of the node record it fills
// (CVtRoster's m_strAttrN, GetNodeInfo's propN), what that attribute holds
// after a "no hit" answer, and where the report writes it. The node query,
// its decoding and the report line (its format too) all read this table;
// nothing else in vtroster names a property. vtqsd, the reference service,
// and the tests' scripted services are peers: they keep their own.
#ifndef VT_ROSTER_VTROSTERPROPS_H
#define VT_ROSTER_VTROSTERPROPS_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

struct VtRosterProperty {
  std::int32_t lPropId;  // the framework's property identifier
  int nAttr;             // the attribute it fills: 1, 2 or 3
  // After a "no hit" answer, before the answer's own values are read: the
  // node's object identifier when bNoHitOid, else pszNoHit.
  bool bNoHitOid;
  const char* pszNoHit;
  // What a returned empty value becomes; null keeps it empty.
  const char* pszEmpty;
  int nColumn;   // report column, from 0
  bool bQuoted;  // written between double quotes
};

// Three: CVtRoster and GetNodeInfo have three attributes.
constexpr std::size_t kVtRosterPropCount = 3;

// In request order.
constexpr VtRosterProperty kVtRosterProps[kVtRosterPropCount] = {
    {1500053, 1, true, "", nullptr, 0, true},
    {100020003, 2, false, "-1", "0", 2, false},
    {-1500055, 3, false, "", nullptr, 1, true},  // bit pattern 0xFFE91C69
};

// Attribute n (1 to 3) of the three given in attribute order. Through a
// constant n it costs nothing.
template <typename T>
constexpr T& VtRosterAttr(int n, T& attr1, T& attr2, T& attr3) {
  // Any other n would quietly fill the third attribute twice.
  assert(n >= 1 && n <= 3);
  return n == 1 ? attr1 : n == 2 ? attr2 : attr3;
}

// The table's index of the property written in report column c.
constexpr std::size_t VtRosterPropOfColumn(std::size_t c) {
  std::size_t i = 0;
  while (i < kVtRosterPropCount &&
         static_cast<std::size_t>(kVtRosterProps[i].nColumn) != c) {
    ++i;
  }
  return i;
}

// The node loop runs these once per property of every node: the table's
// index reaches f as a constant (std::integral_constant), so each entry's
// fields are known where they are used, as in code written per property.
template <typename F, std::size_t... I>
inline bool VtRosterWithProperty(std::int32_t id, F&& f,
                                 std::index_sequence<I...> /*all*/) {
  return ((kVtRosterProps[I].lPropId == id &&
           (f(std::integral_constant<std::size_t, I>()), true)) ||
          ...);
}

// Calls f(std::integral_constant<std::size_t, I>()) for the table index I
// of property id and returns true; false, without a call, for an
// identifier not in the table.
template <typename F>
inline bool VtRosterWithProperty(std::int32_t id, F&& f) {
  return VtRosterWithProperty(id, std::forward<F>(f),
                              std::make_index_sequence<kVtRosterPropCount>());
}

namespace vtroster_props_check {
// Each attribute and each column is taken exactly once.
constexpr bool EachOnce() {
  for (std::size_t n = 0; n < kVtRosterPropCount; ++n) {
    int attrs = 0;
    for (const VtRosterProperty& p : kVtRosterProps) {
      if (static_cast<std::size_t>(p.nAttr) == n + 1) ++attrs;
    }
    if (attrs != 1 || VtRosterPropOfColumn(n) == kVtRosterPropCount)
      return false;
  }
  return true;
}
static_assert(EachOnce(), "every attribute and column once");
}  // namespace vtroster_props_check

#endif  // VT_ROSTER_VTROSTERPROPS_H
