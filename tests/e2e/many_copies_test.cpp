// Hundreds of copies of one picture through the whole program: every copy
// keeps a member number and a new name of its own, and one leads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(ManyCopies, EveryCopyHasItsOwnNumberAndName) {
  test::TempDir dir;
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(32, 24, 40));
  const int copies = 300;
  for (int k = 0; k < copies; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "c%d.jpg", 1000 + k);
    test::writeFile(dir.file(name), picture);
  }

  const test::RunResult json = test::runVesko({"-s", "-j", "*.jpg"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  std::set<int> members;
  for (size_t at = json.out.find("\"member\":"); at != std::string::npos;
       at = json.out.find("\"member\":", at + 1))
    members.insert(std::stoi(json.out.substr(at + 9)));
  EXPECT_EQ(members.size(), size_t{copies});
  EXPECT_EQ(*members.begin(), 1);
  EXPECT_EQ(*members.rbegin(), copies);
  EXPECT_EQ(test::occurrences(json.out, "\"leader\":true"), 1u);

  for (const char* form : {"-c", "-C"}) {
    SCOPED_TRACE(form);
    const test::RunResult batch = test::runVesko({form, "-s", "*.jpg"}, dir.path());
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::set<std::string> names;
    for (size_t at = batch.out.find("img00001"); at != std::string::npos;
         at = batch.out.find("img00001", at + 1))
      names.insert(batch.out.substr(at, batch.out.find(".jpg", at) - at));
    EXPECT_EQ(names.size(), size_t{copies});
    // Past 99 members the number widens, as printf widens it.
    EXPECT_EQ(names.count("img0000101-300-0032x0024"), 1u);
    EXPECT_EQ(names.count("img0000101-07-0032x0024"), 1u);
  }
}

}  // namespace
}  // namespace vesko
