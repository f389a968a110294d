#pragma once
#include <cstddef>

namespace vesko {

// The page's own files (report/page/), built into the program so that an
// installed binary needs nothing beside it: name within the report folder
// and bytes.
struct PageFile {
  const char* name;
  const unsigned char* bytes;
  size_t size;
};
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace vesko
