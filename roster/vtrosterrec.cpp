/*
 * Fills a node's record from the caller's strings and pairs MxAlloc with MxFree for its storage;
 * the language calls the nothrow delete if the constructor throws after nothrow new.
 */
#include "roster/vtrosterrec.h"

#include "mx/mxalloc.h"

CVtRoster::CVtRoster(const CString& strOid, const CString& strAttr1,
                     const CString& strAttr2, const CString& strAttr3)
    : m_strOid(strOid),
      m_strAttr1(strAttr1),
      m_strAttr2(strAttr2),
      m_strAttr3(strAttr3) {}

CVtRoster::~CVtRoster() {}

void* CVtRoster::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return MxAlloc(bytes);
}

void CVtRoster::operator delete(void* block) noexcept { MxFree(block); }

void CVtRoster::operator delete(void* block, const std::nothrow_t&) noexcept {
  MxFree(block);
}
