/*
 * Turns vtqsd's argument vector into a QsOptions, or into a one-line reason for refusing it.
 * QsParseOptions walks the arguments once from left to right, passes addresses, numbers and
 * properties to the strict helpers above it, and collects store changes as QsAction entries in the
 * order given. Rules that depend on several options, such as whether to serve, are settled after
 * the loop, since those options may come in any order. All results gather in a local QsOptions
 * that is copied to the caller last, so a refused command line leaves *out untouched.
 */
#include "qsd/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qsd/fault.h"

namespace {

// The class a node gets when no --class follows its --add-node.
const char kNodeClass[] = "Vt_O:Vt_Mo:Vt_Node";

// Accepts plain decimal digits up to max and writes *out only on success. The first character is
// tested because strtoull itself skips leading blanks and takes a sign, so "-1" would wrap to a
// huge number. The same test refuses an empty string.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t* out) {
  if (*text < '0' || *text > '9') return false;
  // strtoull sets errno on overflow but does not clear it on success, so a leftover value would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // The three tests catch a number beyond 64 bits, trailing text as in "10ms", and a value above
  // the caller's limit.
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// HOST:PORT, or [ADDRESS]:PORT for an IPv6 address (out->host then holds
// the address without brackets).
bool ParseListen(const std::string& text, QsOptions* out) {
  std::string host;
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // Refuses a missing ']', the empty "[]", and a bracket with no ':' right after it. For
    // "[::1]:0", close is 4, the host is the three characters from index 1, and colon becomes 5.
    if (close == std::string::npos || close == 1 || close + 1 >= text.size() ||
        text[close + 1] != ':')
      return false;
    host = text.substr(1, close - 1);
    // Catches a second opening bracket: "[[::1]:80" gets past the test above with host "[::1".
    if (host.find_first_of("[]") != std::string::npos) return false;
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    // A host with a colon of its own has to come in brackets; "::1:80" splits into host "::1" and
    // is refused here.
    if (host.find(':') != std::string::npos) return false;
  }
  uint64_t port;
  // With nothing after the colon the pointer is at the terminating null, which ParseUnsigned
  // refuses. Host and port are stored only once both are good.
  if (!ParseUnsigned(text.c_str() + colon + 1, 65535, &port)) return false;
  out->host = host;
  out->port = static_cast<uint16_t>(port);
  return true;
}

// Splits at the first '=', so the value may be empty or hold more of them: "5=a=b" gives ID 5 and
// value "a=b".
bool ParseProp(const std::string& text, QsProperty* out) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  const std::string id = text.substr(0, eq);
  const char* p = id.c_str();
  const bool negative = *p == '-';
  uint64_t v;
  // The negative side reaches one further, as in any 32-bit two's complement integer. A second
  // minus sign is not a digit and is refused.
  if (!ParseUnsigned(negative ? p + 1 : p, negative ? 2147483648u : 2147483647u,
                     &v))
    return false;
  // Negated in 64 bits because 2147483648 itself does not fit in int32_t, while -2147483648 does.
  out->id = negative ? static_cast<int32_t>(-static_cast<int64_t>(v))
                     : static_cast<int32_t>(v);
  out->value = text.substr(eq + 1);
  return true;
}

}  // namespace

// Puts back the brackets ParseListen takes off: "::1" becomes "[::1]".
std::string QsUriHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The default address, the port and the fault kinds are plain text here, so a change to them
// elsewhere has to be repeated by hand.
const char* QsUsage() {
  return "Usage: vtqsd [--db FILE] [--listen HOST:PORT] [--latency MS]\n"
         "             [--ior-file FILE] [--native-code-set NAME]\n"
         "             [--generate N]\n"
         "             [--add-node OID [--class CLASS] [--prop ID=VALUE]...]...\n"
         "             [--set-fault TARGET KIND VALUE]... [--clear-faults]\n"
         "             [--serve | --no-serve] [--help] [--version]\n"
         "Serves VtFwqs::VTQS at corbaloc::1.2@HOST:PORT/VtQS from an SQLite store\n"
         "(in memory without --db). Default listen address 127.0.0.1:20190;\n"
         "an IPv6 address goes in brackets ([::1]:PORT); port 0 picks a free\n"
         "port. Store changes run in command-line order;\n"
         "--add-node, --set-fault and --clear-faults exit after the changes\n"
         "unless --serve is given. --latency answers every node query\n"
         "(GetMo_Moid) no sooner than MS milliseconds after it came.\n"
         "--ior-file writes the object's IOR to FILE before the ready line;\n"
         "--native-code-set runs the ORB at omniORB's code set NAME.\n"
         "Stop with SIGTERM or SIGINT.\n"
         "Fault kinds: delay, system, refused, result, result-empty,\n"
         "extra-prop, drop-prop, huge-value, error-info, exit (see vtqsd(1),\n"
         "and /usr/share/doc/vtroster/README.md for the command it serves).\n";
}

// VT_VERSION has to be a macro for a string literal, since the text is joined at compile time.
const char* QsVersionLine() { return "vtqsd " VT_VERSION "\n"; }

// Stops at the first bad argument, even after --help or --version. When an option that sets a
// single value is repeated, the last one wins.
bool QsParseOptions(int argc, const char* const* argv, QsOptions* out,
                    std::string* why) {
  QsOptions opt;
  // edits records that an action other than --generate was seen, which turns serving off by
  // default.
  bool edits = false, serveSet = false, noServe = false;
  auto need = [&](int i, int n, const char* name) {
    // Checks only that n more arguments exist, not what they look like: with argc 3 and the option
    // at index 2, 2 + 1 < 3 fails.
    if (i + n < argc) return true;
    *why = std::string(name) + " needs " + (n == 1 ? "a value" : "3 values");
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      opt.help = true;
    } else if (arg == "--version") {
      opt.version = true;
    } else if (arg == "--db") {
      if (!need(i, 1, "--db")) return false;
      opt.db = argv[++i];
      if (opt.db.empty()) {
        *why = "--db needs a file name";
        return false;
      }
    } else if (arg == "--listen") {
      if (!need(i, 1, "--listen")) return false;
      if (!ParseListen(argv[++i], &opt)) {
        *why = std::string("bad --listen address: ") + argv[i];
        return false;
      }
    } else if (arg == "--latency") {
      if (!need(i, 1, "--latency")) return false;
      uint64_t ms;
      // Shares its upper limit with the delay fault; the message below spells the number out and
      // has to follow any change.
      if (!ParseUnsigned(argv[++i], static_cast<uint64_t>(kQsMaxDelayMs),
                         &ms)) {
        *why = std::string("bad --latency milliseconds (0 ... 3600000): ") +
               argv[i];
        return false;
      }
      opt.latencyMs = static_cast<int64_t>(ms);
    } else if (arg == "--ior-file" || arg == "--native-code-set") {
      if (!need(i, 1, arg.c_str())) return false;
      std::string& value = arg == "--ior-file" ? opt.iorFile
                                               : opt.nativeCodeSet;
      value = argv[++i];
      if (value.empty()) {
        *why = arg + " needs a non-empty value";
        return false;
      }
    } else if (arg == "--generate") {
      if (!need(i, 1, "--generate")) return false;
      uint64_t n;
      // The 32-bit limit keeps the cast to count from losing digits.
      if (!ParseUnsigned(argv[++i], UINT32_MAX, &n)) {
        *why = std::string("bad --generate count: ") + argv[i];
        return false;
      }
      QsAction a;
      a.kind = QsAction::kGenerate;
      a.count = static_cast<uint32_t>(n);
      // edits stays false here, so --generate alone still serves.
      opt.actions.push_back(a);
    } else if (arg == "--add-node") {
      if (!need(i, 1, "--add-node")) return false;
      QsAction a;
      a.kind = QsAction::kAddNode;
      a.node.moid = argv[++i];
      a.node.cls = kNodeClass;
      // Only the length is limited; an empty identifier is accepted.
      if (a.node.moid.size() > kQsMaxMoidLength) {
        *why = "--add-node identifier longer than 4096 bytes";
        return false;
      }
      opt.actions.push_back(a);
      edits = true;
    } else if (arg == "--class" || arg == "--prop") {
      if (!need(i, 1, arg.c_str())) return false;
      // Only the latest action counts. Another store change in between ends the node's details,
      // while an option such as --listen adds no action and does not.
      if (opt.actions.empty() ||
          opt.actions.back().kind != QsAction::kAddNode) {
        *why = arg + " must follow --add-node";
        return false;
      }
      // The node is already in the list and is completed in place; the reference holds because
      // nothing is added to actions while it is in use.
      QsObject& node = opt.actions.back().node;
      if (arg == "--class") {
        node.cls = argv[++i];
      } else {
        QsProperty p;
        if (!ParseProp(argv[++i], &p)) {
          *why = std::string("bad --prop (want ID=VALUE): ") + argv[i];
          return false;
        }
        node.props.push_back(p);
      }
    } else if (arg == "--set-fault") {
      if (!need(i, 3, "--set-fault")) return false;
      QsAction a;
      a.kind = QsAction::kSetFault;
      a.target = argv[i + 1];
      a.faultKind = argv[i + 2];
      a.faultValue = argv[i + 3];
      i += 3;
      QsFault f;
      std::string reason;
      // Parsed only to refuse a bad row now, with a reason, since QsPlanFaults would merely list
      // it as ignored. f is dropped and the action keeps the original text.
      if (!QsParseFault(a.faultKind, a.faultValue, &f, &reason)) {
        *why = "bad --set-fault " + a.faultKind + " " + a.faultValue + ": " +
               reason;
        return false;
      }
      opt.actions.push_back(a);
      edits = true;
    } else if (arg == "--clear-faults") {
      QsAction a;
      a.kind = QsAction::kClearFaults;
      opt.actions.push_back(a);
      edits = true;
    } else if (arg == "--serve") {
      serveSet = true;
    } else if (arg == "--no-serve") {
      noServe = true;
    } else {
      *why = "unknown option: " + arg;
      return false;
    }
  }
  if (serveSet && noServe) {
    *why = "--serve and --no-serve exclude each other";
    return false;
  }
  // "--generate 5" serves, "--add-node x" does not, and adding --serve to the latter makes it
  // serve after the change.
  opt.serve = serveSet || (!noServe && !edits);
  // An empty db means a store in memory, so changes made without serving would vanish with the
  // process. A request for help or the version is let through.
  if (!opt.serve && opt.db.empty() && !opt.actions.empty() && !opt.help &&
      !opt.version) {
    *why = "store changes without serving need --db";
    return false;
  }
  *out = opt;
  return true;
}
