// The unit's profile (standard or hardware) and the console's reset button;
// the console (console/console.h) does what each profile needs.
#include "host/unit.h"

void NESUnit::set_accuracy(NES::Accuracy accuracy) { console.set_profile(accuracy); }

void NESUnit::press_reset() {
    require_not_stepped("reset");
    console.press_reset();
}
