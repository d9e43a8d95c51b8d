#include "fwlib/vtorbcodeset.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/codeSets.h>
#include <omniORB4/minorCode.h>

#include <cstring>

const char kVtOrbNativeCharCodeSet[] = "UTF-8 (GIOP 1.0 unconverted)";

using omni::omniCodeSet;

namespace {

bool IsGiop10(const omniCodeSet::TCS_C* tcs) {
  const GIOP::Version v = tcs->giopVersion();
  return v.major == 1 && v.minor == 0;
}

CORBA::CompletionStatus Completion(cdrStream& stream) {
  return static_cast<CORBA::CompletionStatus>(stream.completion());
}

// Stateless, as omniORB requires of a code set object: every call goes to
// omniORB's UTF-8 code set unless the transmission is GIOP 1.0.
class NativeUtf8 : public omniCodeSet::NCS_C {
 public:
  explicit NativeUtf8(omniCodeSet::NCS_C* utf8)
      : NCS_C(omniCodeSet::ID_UTF_8, kVtOrbNativeCharCodeSet,
              omniCodeSet::CS_Other),
        m_utf8(utf8) {}

  void marshalChar(cdrStream& stream, omniCodeSet::TCS_C* tcs,
                   CORBA::Char c) override {
    if (!IsGiop10(tcs)) return m_utf8->marshalChar(stream, tcs, c);
    stream.marshalOctet(c);
  }

  void marshalString(cdrStream& stream, omniCodeSet::TCS_C* tcs,
                     CORBA::ULong bound, CORBA::ULong len,
                     const char* s) override {
    if (!IsGiop10(tcs)) {
      return m_utf8->marshalString(stream, tcs, bound, len, s);
    }
    if (s == nullptr) s = "";
    if (len == 0) len = static_cast<CORBA::ULong>(std::strlen(s));
    if (bound != 0 && len > bound) {
      throw CORBA::BAD_PARAM(omni::BAD_PARAM_StringIsTooLong,
                             Completion(stream));
    }
    // A CDR string: its length with the terminator, then its bytes.
    stream.marshalULong(len + 1);
    stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(s),
                           static_cast<int>(len + 1));
  }

  CORBA::Char unmarshalChar(cdrStream& stream,
                            omniCodeSet::TCS_C* tcs) override {
    if (!IsGiop10(tcs)) return m_utf8->unmarshalChar(stream, tcs);
    return stream.unmarshalOctet();
  }

  CORBA::ULong unmarshalString(cdrStream& stream, omniCodeSet::TCS_C* tcs,
                               CORBA::ULong bound, char*& s) override {
    if (!IsGiop10(tcs)) return m_utf8->unmarshalString(stream, tcs, bound, s);
    const CORBA::ULong size = stream.unmarshalULong();
    if (size == 0) {
      // Some ORBs send an empty string without its terminator.
      s = _CORBA_String_helper::alloc(0);
      s[0] = '\0';
      return 0;
    }
    if (bound != 0 && size - 1 > bound) {
      throw CORBA::MARSHAL(omni::MARSHAL_StringIsTooLong, Completion(stream));
    }
    // Checked before the buffer is taken: a length the message cannot
    // hold must not cost its size in memory.
    if (!stream.checkInputOverrun(1, size)) {
      throw CORBA::MARSHAL(omni::MARSHAL_PassEndOfMessage, Completion(stream));
    }
    char* text = _CORBA_String_helper::alloc(static_cast<int>(size - 1));
    stream.get_octet_array(reinterpret_cast<CORBA::Octet*>(text),
                           static_cast<int>(size));
    if (text[size - 1] != '\0') {
      _CORBA_String_helper::dealloc(text);
      throw CORBA::MARSHAL(omni::MARSHAL_StringNotEndWithNull,
                           Completion(stream));
    }
    s = text;
    return size - 1;
  }

 private:
  omniCodeSet::NCS_C* m_utf8;
};

}  // namespace

void VtOrbRegisterCodeSet() {
  static bool registered = false;
  if (registered) return;
  // omniORB's core always has UTF-8; without it nothing is registered, and
  // ORB_init refuses the unknown name (CORBA::INITIALIZE).
  omniCodeSet::NCS_C* utf8 = omniCodeSet::getNCS_C(omniCodeSet::ID_UTF_8);
  if (utf8 == nullptr) return;
  // omniORB keeps a pointer to the object for the rest of the process.
  static NativeUtf8 native(utf8);
  omniCodeSet::registerNCS_C(&native);
  registered = true;
}
