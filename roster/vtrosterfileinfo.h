// CVtRosterFileInfo: turns the node list into the report file.
#ifndef VT_ROSTER_VTROSTERFILEINFO_H
#define VT_ROSTER_VTROSTERFILEINFO_H

#include <memory>
#include <string>

#include "linefile/vtfile.h"
#include "mx/mxplex.h"
#include "mx/mxstr.h"
#include "roster/vtrosterrec.h"

typedef CTypedPtrList<CObList, CVtRoster*> CVtRosterList;

class CVtRosterFileInfo {
 public:
  // Writes one line "\"attr1\",\"attr3\",attr2" per record, in list order,
  // to strFile (replaced whole through a new file renamed over it, or a
  // FIFO or device written in place: see VtFile::Save; lines end CR LF;
  // nothing escaped, but each CR, LF or CR LF pair inside a value is one
  // blank, so a record is always one line). A value with a line break, a
  // double quote or a comma gets a level-1 "WARNING" record naming the
  // node's identifier and the property.
  // Every line is built before the file is opened, so a null record leaves
  // an existing file as it was. Returns TRUE when every line was written
  // and the file closed, FALSE otherwise (traced at level 1). The records
  // stay the caller's. May throw CVtMemoryException.
  // When Open opened strFile before, the lines go to what it opened.
  int Write(CString strFile, const CVtRosterList& nodeList);

  // Opens the report file strFile for the Write that follows, writing
  // nothing yet (VtFile::Open): a place that cannot take the report shows
  // before any node is queried. TRUE when it is open; FALSE otherwise,
  // traced at level 1 with the records of a Write that failed to open it.
  // A writer destroyed before its Write drops the new file. May throw
  // CVtMemoryException.
  int Open(CString strFile);

  // The words of the level-1 record that said why the last Open or Write
  // failed (after "ERROR: "); "" when none did.
  const std::string& GetFailureCause() const { return m_strCause; }

 private:
  // Traces the failure ret (VtFile's result) of strFile; FALSE.
  int Failed(const CString& strFile, int ret);

  std::unique_ptr<VtFile> m_pOpened;  // by Open, for m_pOpened's path
  std::string m_strCause;
};

#endif  // VT_ROSTER_VTROSTERFILEINFO_H
