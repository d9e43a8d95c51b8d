#include "roster/vtrosterfileinfo.h"

#include "linefile/vtfile.h"
#include "platform/wintypes.h"
#include "trace/nmtrc.h"

#define VT_TRC_FILE ".\\vtrosterutil"
#define VT_TRC_CH 4

int CVtRosterFileInfo::Write(CString strFile, const CVtRosterList& nodeList) {
  NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__,
             "CVtRosterFileInfo::Write() called");

  CStringList lines(10);
  CString strLine;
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
    strLine.Format("\"%s\",\"%s\",%s", static_cast<const char*>(strAttr1),
                   static_cast<const char*>(strAttr3),
                   static_cast<const char*>(strAttr2));
    lines.AddTail(strLine);
  }

  VtFile file(strFile, nullptr);
  file.SetLines(lines);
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
