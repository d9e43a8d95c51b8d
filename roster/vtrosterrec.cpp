/*
 * A record either copies its four strings or swaps them with its own still empty ones; its heap
 * block comes from MxAlloc and goes back through MxFree.
 */
#include "roster/vtrosterrec.h"

#include "mx/mxalloc.h"

CVtRoster::CVtRoster(const CString& strOid, const CString& strAttr1,
                     const CString& strAttr2, const CString& strAttr3)
    : m_strOid(strOid),
      m_strAttr1(strAttr1),
      m_strAttr2(strAttr2),
      m_strAttr3(strAttr3) {}

CVtRoster::CVtRoster(TakeOver /*tag*/, CString& strOid, CString& strAttr1,
                     CString& strAttr2, CString& strAttr3) noexcept {
  m_strOid.Swap(strOid);
  m_strAttr1.Swap(strAttr1);
  m_strAttr2.Swap(strAttr2);
  m_strAttr3.Swap(strAttr3);
}

CVtRoster::~CVtRoster() {}

void* CVtRoster::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return MxAlloc(bytes);
}

void CVtRoster::operator delete(void* block) noexcept { MxFree(block); }

// The language itself calls this form only when a constructor throws inside new (std::nothrow).
void CVtRoster::operator delete(void* block, const std::nothrow_t&) noexcept {
  MxFree(block);
}
