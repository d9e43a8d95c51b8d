/*
 * Feeds made-up command lines to QsParseOptions and checks either the fields it fills or that a
 * refusal carries a reason. Parse supplies the program name, so most tests list only the
 * arguments. Accepted lines are checked option by option, and one table gathers the refused ones.
 * Some tests parse into the same QsOptions several times, which relies on each success replacing
 * the whole object, so nothing carries over from the line before.
 */
#include "qsd/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// args is a copy, so the name can be inserted without touching the caller's list. Unlike main's
// argv, the array has no null pointer at its end, so the parser has to go by argc alone.
bool Parse(std::vector<const char*> args, QsOptions* out, std::string* why) {
  args.insert(args.begin(), "vtqsd");
  return QsParseOptions(static_cast<int>(args.size()), args.data(), out, why);
}

TEST(QsdOptionsTest, DefaultsServeAnEmptyMemoryStoreOnLoopback) {
  QsOptions o;
  std::string why;
  ASSERT_TRUE(Parse({}, &o, &why)) << why;
  EXPECT_EQ("", o.db);
  EXPECT_EQ("127.0.0.1", o.host);
  EXPECT_EQ(20190, o.port);
  EXPECT_TRUE(o.serve);
  EXPECT_TRUE(o.actions.empty());
}

TEST(QsdOptionsTest, StoreChangesKeepCommandLineOrderAndAttachNodeDetails) {
  QsOptions o;
  std::string why;
  // Gives five actions: --db is a plain setting, and --class and --prop complete the node before
  // them.
  ASSERT_TRUE(Parse({"--db", "f.db", "--generate", "2", "--add-node", "a",
                     "--class", "K", "--prop", "-1500055=1.2.3.4=x", "--prop",
                     "100020003=", "--add-node", "", "--set-fault", "a",
                     "delay", "10", "--clear-faults"},
                    &o, &why))
      << why;
  ASSERT_EQ(5u, o.actions.size());
  EXPECT_EQ(QsAction::kGenerate, o.actions[0].kind);
  EXPECT_EQ(2u, o.actions[0].count);
  const QsObject& a = o.actions[1].node;
  EXPECT_EQ("a", a.moid);
  EXPECT_EQ("K", a.cls);
  ASSERT_EQ(2u, a.props.size());
  EXPECT_EQ(-1500055, a.props[0].id);
  // Only the first '=' separates, so the second one stays in the value.
  EXPECT_EQ("1.2.3.4=x", a.props[0].value);
  EXPECT_EQ("", a.props[1].value);
  EXPECT_EQ("", o.actions[2].node.moid);
  // Class K belonged to the first node; the second starts over with the default.
  EXPECT_EQ("Vt_O:Vt_Mo:Vt_Node", o.actions[2].node.cls);
  EXPECT_EQ("delay", o.actions[3].faultKind);
  EXPECT_EQ(QsAction::kClearFaults, o.actions[4].kind);
  // --add-node and the fault options turn serving off, and --db is what makes that allowed.
  EXPECT_FALSE(o.serve);
}

// serve is the expected decision; each of these lines also has to parse.
struct ServeCase {
  std::vector<const char*> args;
  bool serve;
};

TEST(QsdOptionsTest, EditingExitsUnlessServeIsGivenGenerateAloneServes) {
  // The first and last lines have no --db and pass because they serve from memory. The second and
  // third differ only in --no-serve.
  const ServeCase cases[] = {
      {{"--generate", "5"}, true},
      {{"--db", "f", "--generate", "5"}, true},
      {{"--db", "f", "--generate", "5", "--no-serve"}, false},
      {{"--db", "f", "--clear-faults"}, false},
      {{"--db", "f", "--add-node", "x", "--serve"}, true},
      {{"--add-node", "x", "--serve"}, true},
  };
  for (const ServeCase& c : cases) {
    QsOptions o;
    std::string why;
    ASSERT_TRUE(Parse(c.args, &o, &why)) << c.args[0] << ": " << why;
    EXPECT_EQ(c.serve, o.serve) << c.args.size();
  }
}

TEST(QsdOptionsTest, ListenAddressAndPort) {
  QsOptions o;
  std::string why;
  // Port 0 is a valid value here and is kept as 0; choosing a real port is not the parser's work.
  ASSERT_TRUE(Parse({"--listen", "127.0.0.2:0"}, &o, &why)) << why;
  EXPECT_EQ("127.0.0.2", o.host);
  EXPECT_EQ(0, o.port);
  ASSERT_TRUE(Parse({"--listen", "localhost:65535"}, &o, &why)) << why;
  EXPECT_EQ(65535, o.port);
  ASSERT_TRUE(Parse({"--listen", "[::1]:0"}, &o, &why)) << why;
  EXPECT_EQ("::1", o.host);
  EXPECT_EQ(0, o.port);
  EXPECT_EQ("[::1]", QsUriHost(o.host));
  EXPECT_EQ("127.0.0.1", QsUriHost("127.0.0.1"));
  // The zone after '%' stays part of the host; only the brackets go.
  ASSERT_TRUE(Parse({"--listen", "[fe80::1%lo]:20190"}, &o, &why)) << why;
  EXPECT_EQ("fe80::1%lo", o.host);
}

TEST(QsdOptionsTest, IorFileAndNativeCodeSetAreTakenAsGivenAndDefaultToNone) {
  QsOptions o;
  std::string why;
  ASSERT_TRUE(Parse({}, &o, &why)) << why;
  EXPECT_EQ("", o.iorFile);
  EXPECT_EQ("", o.nativeCodeSet);
  // The values are stored as they come: the parser neither opens the path nor looks up the code
  // set name. Neither option is a store change, so serving stays on.
  ASSERT_TRUE(Parse({"--ior-file", "/t/ior", "--native-code-set", "ISO-8859-1"},
                    &o, &why))
      << why;
  EXPECT_EQ("/t/ior", o.iorFile);
  EXPECT_EQ("ISO-8859-1", o.nativeCodeSet);
  EXPECT_TRUE(o.serve);
}

TEST(QsdOptionsTest, LatencyIsWholeMillisecondsUpToAnHourAndDefaultsToNone) {
  QsOptions o;
  std::string why;
  ASSERT_TRUE(Parse({}, &o, &why)) << why;
  EXPECT_EQ(0, o.latencyMs);
  // Covers both ends of the range, as 3600000 is the highest value accepted.
  for (const char* ms : {"0", "2", "3600000"}) {
    ASSERT_TRUE(Parse({"--generate", "5", "--latency", ms}, &o, &why)) << why;
    EXPECT_EQ(std::stoll(ms), o.latencyMs);
    EXPECT_TRUE(o.serve);  // a serving setting, not a store change
  }
}

TEST(QsdOptionsTest, BadCommandLinesAreRefusedWithAReason) {
  // Most lines are malformed values, but some are well formed and fail on a rule across options: a
  // lone --prop has no node, while "--add-node a" and "--generate 1 --no-serve" would change a
  // store in memory and then exit. The last line shows that ORB options are unknown here and are
  // not passed through.
  const std::vector<std::vector<const char*>> bad = {
      {"--listen", "127.0.0.1"},
      {"--listen", ":80"},
      {"--listen", "h:65536"},
      {"--listen", "h:-1"},
      {"--listen", "::1:80"},
      {"--listen", "[::1]"},
      {"--listen", "[::1]80"},
      {"--listen", "[]:80"},
      {"--listen", "[::1:80"},
      {"--listen", "[::1]:"},
      {"--listen", "[[::1]]:80"},
      {"--listen"},
      {"--db", ""},
      {"--generate", "-1"},
      {"--generate", "4294967296"},
      {"--generate", "ten"},
      {"--latency"},
      {"--latency", "-1"},
      {"--latency", "3600001"},
      {"--latency", "2ms"},
      {"--latency", ""},
      {"--ior-file"},
      {"--ior-file", ""},
      {"--native-code-set", ""},
      {"--prop", "1=a"},
      {"--db", "f", "--add-node", "a", "--prop", "a=1"},
      {"--db", "f", "--add-node", "a", "--prop", "2147483648=1"},
      {"--db", "f", "--set-fault", "a", "delay"},
      {"--db", "f", "--set-fault", "a", "explode", "1"},
      {"--db", "f", "--set-fault", "a", "system", "SEGV"},
      {"--add-node", "a"},
      {"--generate", "1", "--no-serve"},
      {"--serve", "--no-serve"},
      {"-ORBendPoint", "giop:tcp::1"},
  };
  for (const auto& args : bad) {
    QsOptions o;
    std::string why;
    EXPECT_FALSE(Parse(args, &o, &why)) << args[0] << " " << args.size();
    EXPECT_FALSE(why.empty());
  }
  // One byte over the limit. The string is a named variable so that its c_str() stays valid during
  // the call.
  const std::string huge(kQsMaxMoidLength + 1, 'm');
  QsOptions o;
  std::string why;
  EXPECT_FALSE(Parse({"--db", "f", "--add-node", huge.c_str()}, &o, &why));
}

TEST(QsdOptionsTest, VersionIsAskedForAndNamesTheProgram) {
  QsOptions opt;
  std::string why;
  // Calls the parser directly, so the program name is part of the array and argc is 2.
  const char* argv[] = {"vtqsd", "--version"};
  ASSERT_TRUE(QsParseOptions(2, argv, &opt, &why)) << why;
  EXPECT_TRUE(opt.version);
  // regex_match has to cover the whole text, including the newline. At least two numbers are
  // needed: "vtqsd 1.2" with its newline fits, "vtqsd 1" does not.
  EXPECT_TRUE(std::regex_match(
      QsVersionLine(), std::regex("vtqsd [0-9]+\\.[0-9]+(\\.[0-9]+)*\n")))
      << QsVersionLine();
  EXPECT_NE(std::string::npos, std::string(QsUsage()).find("--version"));
}

TEST(QsdOptionsTest, PropertyIdsSpanTheSigned32BitRange) {
  QsOptions o;
  std::string why;
  // Both ends of the range are accepted, and 2147483648 is in the table of refused lines. The
  // lower end depends on ParseProp negating in 64 bits.
  ASSERT_TRUE(Parse({"--db", "f", "--add-node", "a", "--prop", "-2147483648=lo",
                     "--prop", "2147483647=hi"},
                    &o, &why))
      << why;
  EXPECT_EQ(INT32_MIN, o.actions[0].node.props[0].id);
  EXPECT_EQ(INT32_MAX, o.actions[0].node.props[1].id);
}

}  // namespace
