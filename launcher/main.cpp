// The launcher's entry point.
#include "launcher/lansator.h"

int main() { return norva::launcher::intrare(); }
