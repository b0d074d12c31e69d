#include "resource_bundles.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_carried_bundles() {
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(dfu_util_mac);
    Q_INIT_RESOURCE(resources);
}

namespace Files {

bool register_resource_bundles() {
    init_carried_bundles();
    return true;
}

} // namespace Files
