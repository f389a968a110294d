// STUB: to be replaced by argument expansion.
#include "args/expand.h"

namespace vesko {

int expandArguments(int&, char**&, FILE*) { return 0; }

}  // namespace vesko
