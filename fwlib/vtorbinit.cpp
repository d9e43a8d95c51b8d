/*
 * Clears the environment of ORB settings, registers the code set and then calls ORB_init with the
 * caller's options followed by the two code set options. The order matters: ORB_init reads the
 * environment and looks up the code set by name.
 */
#include "fwlib/vtorbinit.h"

#include "fwlib/vtorbcodeset.h"

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

const char kVtOrbCharCodeSet[] = "UTF-8";

void VtOrbShutOutEnvironment() {
  // The names are gathered first: unsetenv moves the entries of environ.
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ORB", 3) != 0) continue;
    const char* eq = std::strchr(*e, '=');
    names.emplace_back(*e, eq != nullptr ? eq - *e : std::strlen(*e));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  // Does not start with "ORB", so the loop above leaves it.
  unsetenv("OMNIORB_USEHOSTNAME");
  setenv("OMNIORB_CONFIG", "/dev/null", 1);
}

CORBA::ORB_ptr VtOrbStart(const char* programName,
                          const char* const options[][2]) {
  VtOrbShutOutEnvironment();
  VtOrbRegisterCodeSet();
  size_t given = 0;
  while (options != nullptr && options[given][0] != nullptr) ++given;
  const char* const ours[][2] = {{"nativeCharCodeSet", kVtOrbNativeCharCodeSet},
                                 {"defaultCharCodeSet", kVtOrbCharCodeSet}};
  const size_t count = given + sizeof ours / sizeof ours[0];
  // One row more than count, and all zeroed: the last stays a pair of nulls that ends the list.
  std::unique_ptr<const char*[][2]> rows(new const char*[count + 1][2]());
  for (size_t i = 0; i < given; ++i) {
    rows[i][0] = options[i][0];
    rows[i][1] = options[i][1];
  }
  for (size_t i = given; i < count; ++i) {
    rows[i][0] = ours[i - given][0];
    rows[i][1] = ours[i - given][1];
  }
  // A copy, since argv needs writable characters.
  std::string name = programName != nullptr ? programName : "";
  char* argv[] = {name.data(), nullptr};
  int argc = 1;
  return CORBA::ORB_init(argc, argv, "omniORB4", rows.get());
}
