#pragma once

namespace Files {

// Registers the carried bundles fonts, dfu_util_mac and resources with Qt's resource system.
// A static library's resources are only linked in when something refers to them; this call is
// that reference, made during static initialisation (see files.cpp).
bool register_resource_bundles();

} // namespace Files
