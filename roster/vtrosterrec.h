// CVtRoster: the status record of one managed node, as the report lists it.
#ifndef VT_ROSTER_VTROSTERREC_H
#define VT_ROSTER_VTROSTERREC_H

#include "mx/mxplex.h"
#include "mx/mxstr.h"

#include <cstddef>
#include <new>

class CVtRoster : public CObject {
 public:
  // Copies the four strings in this order: object identifier, property
  // 1500053, property 100020003, property -1500055. The record keeps no
  // reference to the caller's strings and never changes afterwards.
  CVtRoster(const CString& strOid, const CString& strAttr1,
            const CString& strAttr2, const CString& strAttr3);
  // Takes the four strings' texts over, in the order above, and leaves
  // the caller's strings empty: nothing is allocated or counted.
  struct TakeOver {};
  CVtRoster(TakeOver /*tag*/, CString& strOid, CString& strAttr1,
            CString& strAttr2, CString& strAttr3) noexcept;
  ~CVtRoster() override;

  // The record's own strings, valid while it lives; a caller that keeps
  // one copies it (a count, not the text).
  const CString& GetOid() const { return m_strOid; }
  const CString& GetAttr1() const { return m_strAttr1; }
  const CString& GetAttr2() const { return m_strAttr2; }
  const CString& GetAttr3() const { return m_strAttr3; }

  // Records come from the foundation heap (tests provoke a failure with the
  // heap's hook). Only the non-throwing form of new is offered: a failed
  // allocation is a null pointer, which the node loop traces with the
  // node's identifier before it ends the run with CVtMemoryException (a
  // report without the node would pass for complete).
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

 private:
  CVtRoster(const CVtRoster&) = delete;
  CVtRoster& operator=(const CVtRoster&) = delete;

  CString m_strOid;
  CString m_strAttr1;
  CString m_strAttr2;
  CString m_strAttr3;
};

#endif  // VT_ROSTER_VTROSTERREC_H
