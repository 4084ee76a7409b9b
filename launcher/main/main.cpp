// The launcher's entry point.
#include "launcher/main/lansator.h"

int main() {
  return norva::launcher::intrare();
}
