/*
 * Answers the service-build switch with a constant false, so the relaxed checks never apply in
 * this build.
 */
#include "build_switches.h"

bool have_service_build() {
    return false;
}
