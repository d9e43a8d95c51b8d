#include "roster/vtrosterfileinfo.h"

#include "linefile/vtfile.h"
#include "platform/wintypes.h"
#include "trace/nmtrc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#define VT_TRC_FILE ".\\vtrosterutil"
#define VT_TRC_CH 4

namespace {

// Writes the report line "\"%s\",\"%s\",%s" of attr1, attr3 and attr2 into
// line (empty before): byte for byte what Format makes of it, in one block
// of the exact size, without a formatter pass over the three texts.
void BuildLine(CString& line, const char* attr1, const char* attr3,
               const char* attr2) {
  size_t n1 = std::strlen(attr1), n3 = std::strlen(attr3),
         n2 = std::strlen(attr2);
  size_t total = n1 + n3 + n2 + 6;
  if (total > INT_MAX) {  // past what a string can hold: as Format fares
    line.Format("\"%s\",\"%s\",%s", attr1, attr3, attr2);
    return;
  }
  // The buffer is counted: ReleaseBuffer ends it, no piece needs a NUL.
  char* p = line.GetBuffer(static_cast<int>(total));
  *p++ = '"';
  p = std::copy_n(attr1, n1, p);
  p = std::copy_n("\",\"", 3, p);
  p = std::copy_n(attr3, n3, p);
  p = std::copy_n("\",", 2, p);
  std::copy_n(attr2, n2, p);
  line.ReleaseBuffer(static_cast<int>(total));
}

}  // namespace

int CVtRosterFileInfo::Write(CString strFile, const CVtRosterList& nodeList) {
  NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__,
             "CVtRosterFileInfo::Write() called");

  CStringList lines(10);
  for (ListPosition pos = nodeList.GetHeadPosition(); pos != nullptr;) {
    const CVtRoster* pRoster = nodeList.GetNext(pos);
    if (pRoster == nullptr) {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "ERROR: CVtRosterFileInfo::Write() Internal error.");
      return FALSE;
    }
    CString strAttr2 = pRoster->GetAttr2();
    CString strAttr3 = pRoster->GetAttr3();
    CString strAttr1 = pRoster->GetAttr1();
    // Built in its own list node, so that the list holds it without a copy.
    ListPosition added = lines.AddTail(nullptr);
    BuildLine(lines.GetNext(added), strAttr1, strAttr3, strAttr2);
  }

  VtFile file(strFile, nullptr);
  file.TakeLines(lines);  // all lines, not copied once more
  int ret = file.Save();
  if (ret == 0) {
    NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__,
               "CVtRosterFileInfo::Write() end");
    return TRUE;
  }
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "ERROR: CVtRosterFileInfo::Write() Write Error. File[%s], ret[%d]",
             static_cast<const char*>(strFile), ret);
  return FALSE;
}
