// CVtRosterFileInfo: turns the node list into the report file.
#ifndef VT_ROSTER_VTROSTERFILEINFO_H
#define VT_ROSTER_VTROSTERFILEINFO_H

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
  int Write(CString strFile, const CVtRosterList& nodeList);
};

#endif  // VT_ROSTER_VTROSTERFILEINFO_H
