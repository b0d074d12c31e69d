#pragma once

// Build switch: a service build relaxes some checks; this build is not one.
bool have_service_build();
