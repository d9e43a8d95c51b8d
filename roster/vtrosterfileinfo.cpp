#include "roster/vtrosterfileinfo.h"

#include "linefile/vtfile.h"
#include "platform/winpath.h"
#include "platform/wintypes.h"
#include "rosterfw/vtrosterprops.h"
#include "trace/nmtrc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#define VT_TRC_FILE ".\\vtrosterutil"
#define VT_TRC_CH 4

namespace {

// The table entry of report column C.
template <std::size_t C>
constexpr const VtRosterProperty& kColumn =
    kVtRosterProps[VtRosterPropOfColumn(C)];

// The report line's format, of the attributes in column order: made from
// the table, so that it cannot drift from what PutColumn writes.
struct LineFormat {
  // Per column at most a comma, two quotes and "%s"; then the NUL.
  char text[kVtRosterPropCount * 5 + 1];
};

constexpr LineFormat MakeLineFormat() {
  LineFormat f{};
  std::size_t n = 0;
  for (std::size_t c = 0; c < kVtRosterPropCount; ++c) {
    const bool quoted = kVtRosterProps[VtRosterPropOfColumn(c)].bQuoted;
    if (c != 0) f.text[n++] = ',';
    if (quoted) f.text[n++] = '"';
    f.text[n++] = '%';
    f.text[n++] = 's';
    if (quoted) f.text[n++] = '"';
  }
  f.text[n] = '\0';
  return f;
}

constexpr LineFormat kLineFormat = MakeLineFormat();

// Column C and the comma before it (none before the first), quoted as the
// table says, at p; returns the end. text has length bytes, no NUL needed.
template <std::size_t C>
char* PutColumn(char* p, const char* text, std::size_t length) {
  if (C != 0) *p++ = ',';
  if (kColumn<C>.bQuoted) *p++ = '"';
  p = std::copy_n(text, length, p);
  if (kColumn<C>.bQuoted) *p++ = '"';
  return p;
}

template <std::size_t... C>
void BuildLine(CString& line, const char* attr1, const char* attr2,
               const char* attr3, std::index_sequence<C...> /*columns*/) {
  const char* texts[] = {
      VtRosterAttr(kColumn<C>.nAttr, attr1, attr2, attr3)...};
  const std::size_t lengths[] = {std::strlen(texts[C])...};
  const std::size_t total = (kVtRosterPropCount - 1) +
                            ((lengths[C] + (kColumn<C>.bQuoted ? 2 : 0)) + ...);
  if (total > INT_MAX) {  // past what a string can hold: as Format fares
    line.Format(kLineFormat.text, texts[C]...);
    return;
  }
  // The buffer is counted: ReleaseBuffer ends it, no piece needs a NUL.
  char* p = line.GetBuffer(static_cast<int>(total));
  ((p = PutColumn<C>(p, texts[C], lengths[C])), ...);
  line.ReleaseBuffer(static_cast<int>(total));
}

// Writes the report line of a record's three attributes into line (empty
// before): byte for byte what Format makes of kLineFormat with them in
// column order, in one block of the exact size, without a formatter pass
// over the texts.
void BuildLine(CString& line, const char* attr1, const char* attr2,
               const char* attr3) {
  BuildLine(line, attr1, attr2, attr3,
            std::make_index_sequence<kVtRosterPropCount>());
}

// A value with a line break would split its node's line in two for every
// line-based reader, and let a device that names itself add rows of its
// choosing to the inventory. Each CR, LF or CR LF pair becomes one blank.
// Returns whether text had any; blanked then holds the new text.
bool BlankLineBreaks(const CString& text, CString& blanked) {
  const char* s = text;
  if (std::strpbrk(s, "\r\n") == nullptr) return false;
  const int length = text.GetLength();
  char* out = blanked.GetBuffer(length);
  int n = 0;
  for (int i = 0; i < length; ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && s[i + 1] == '\n') ++i;
      out[n++] = ' ';
    } else {
      out[n++] = s[i];
    }
  }
  blanked.ReleaseBuffer(n);
  return true;
}

void WarnOfLineBreak(const CString& oid, long propId) {
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "WARNING: CVtRosterFileInfo::Write() node %s property %ld: a "
             "line break in the value is written as a blank.",
             static_cast<const char*>(oid), propId);
}

// A double quote or a comma stays in a value as it came (readers of the
// report rely on the bytes), so its line has more apparent fields than
// columns: the record tells the operator which node to look at.
void WarnOfQuoteOrComma(const CString& oid, long propId) {
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "WARNING: CVtRosterFileInfo::Write() node %s property %ld: the "
             "value holds a double quote or comma, written as it came; its "
             "line has more fields than the report's three.",
             static_cast<const char*>(oid), propId);
}

// Makes attr, the value of table entry I of rec, fit on one line, and
// warns of what it holds that a reader of the report may stumble over.
// attr points at the record's own text, or at blanked once that holds the
// text with its line breaks blanked: a value that fits is not copied.
template <std::size_t I>
void CheckValue(const CVtRoster& rec, const CString*& attr, CString& blanked) {
  const long propId = kVtRosterProps[I].lPropId;
  if (BlankLineBreaks(*attr, blanked)) {
    WarnOfLineBreak(rec.GetOid(), propId);
    attr = &blanked;
  }
  if (std::strpbrk(static_cast<const char*>(*attr), "\",") != nullptr)
    WarnOfQuoteOrComma(rec.GetOid(), propId);
}

template <std::size_t... I>
void CheckValues(const CVtRoster& rec, const CString*& attr1,
                 const CString*& attr2, const CString*& attr3,
                 CString& blanked1, CString& blanked2, CString& blanked3,
                 std::index_sequence<I...> /*props*/) {
  (CheckValue<I>(
       rec, VtRosterAttr(kVtRosterProps[I].nAttr, attr1, attr2, attr3),
       VtRosterAttr(kVtRosterProps[I].nAttr, blanked1, blanked2, blanked3)),
   ...);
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
    const CString* pAttr1 = &pRoster->GetAttr1();
    const CString* pAttr2 = &pRoster->GetAttr2();
    const CString* pAttr3 = &pRoster->GetAttr3();
    CString blanked1;
    CString blanked2;
    CString blanked3;
    CheckValues(*pRoster, pAttr1, pAttr2, pAttr3, blanked1, blanked2, blanked3,
                std::make_index_sequence<kVtRosterPropCount>());
    // Built in its own list node, so that the list holds it without a copy.
    ListPosition added = lines.AddTail(nullptr);
    BuildLine(lines.GetNext(added), *pAttr1, *pAttr2, *pAttr3);
  }

  // The file Open made ready is written whatever comes of it; it goes
  // with this call.
  std::unique_ptr<VtFile> opened = std::move(m_pOpened);
  if (opened == nullptr || strFile != opened->GetPath()) {
    opened.reset(new VtFile(strFile, nullptr));
  }
  VtFile& file = *opened;
  file.TakeLines(lines);  // all lines, not copied once more
  int ret = file.Save();
  if (ret == 0) {
    NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__,
               "CVtRosterFileInfo::Write() end");
    return TRUE;
  }
  return Failed(strFile, ret);
}

int CVtRosterFileInfo::Open(CString strFile) {
  m_pOpened.reset();
  std::unique_ptr<VtFile> file(new VtFile(strFile, nullptr));
  int ret = file->Open("wt");
  if (ret != 0) return Failed(strFile, ret);
  m_pOpened = std::move(file);
  return TRUE;
}

int CVtRosterFileInfo::Failed(const CString& strFile, int ret) {
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "ERROR: CVtRosterFileInfo::Write() Write Error. File[%s], ret[%d]",
             static_cast<const char*>(strFile), ret);
  // The number alone tells the operator little: the path as it was opened
  // and the text of the error beside it.
  std::string cause = "CVtRosterFileInfo::Write() ";
  if (strFile.IsEmpty()) {
    cause += "the report file name is empty.";
  } else {
    cause += "report file " + vtplat::MapPath(strFile) +
             " not written: " + std::strerror(ret) + " (errno " +
             std::to_string(ret) + ").";
  }
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__, "ERROR: %s", cause.c_str());
  m_strCause = cause;
  return FALSE;
}
