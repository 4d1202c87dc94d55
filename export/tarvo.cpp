// The plug-in's exported entry. Nothing may cross into the host: an exception (only an
// allocation failure can raise one) ends the call as a failed read would, quietly.
#include "charge/procedure.h"

extern "C" __attribute__((visibility("default"))) void TARVO(void) noexcept;

extern "C" void TARVO(void) noexcept {
  try {
    tarvo::charge::tarvo();
  } catch (...) {
  }
}
