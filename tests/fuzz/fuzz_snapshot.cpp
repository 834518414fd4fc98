// libFuzzer entry for the snapshot target (see targets.h).
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_private_home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::snapshot(data, size);
    return 0;
}
