// Test helper (header only, GoogleTest): the name generator of a
// parameterised test whose parameter has a `name` member, so that each
// case's CTest name says which case it is.
//
//   INSTANTIATE_TEST_SUITE_P(Table, SomeTest, ::testing::Values(...),
//                            vtplat::NameOfParam());
#ifndef VT_PLATFORM_TESTPARAM_H
#define VT_PLATFORM_TESTPARAM_H

#include <gtest/gtest.h>

#include <string>

namespace vtplat {

struct NameOfParam {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace vtplat

#endif
