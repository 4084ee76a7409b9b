// Compiled on its own by a test that expects the compiler to refuse it: a result that is
// dropped without (void) must not build.
#include "base/error.h"

norva::Expected<int> answer();

void drop() {
  answer();
}
