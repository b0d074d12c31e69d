/*
 * Registers the resource bundles before reading the carried settings for the described firmware,
 * and returns setup_settings's result.
 */
#include "carried_settings.h"

#include "device/fw_info.h"
#include "files/resource_bundles.h"
#include "settings/settings.h"

bool setup_carried_settings(Settings::Settings& target) {
    Files::register_resource_bundles();
    Device::FW_Info desired;
    desired.product_info = Device::make_ProductInfo(0xFFFFFF2B);
    desired.name = "R7 Vantix";
    desired.revision = "B5";
    return Settings::setup_settings(target, Settings::carried_settings_path, desired);
}
