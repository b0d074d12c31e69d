# The GUI settings file: its decoding and the process-wide settings record.
target_sources(updater_core PRIVATE
    settings/circle_data.cpp
    settings/gui.cpp
    settings/json_values.cpp
    settings/label_data.cpp
    settings/settings.cpp
)
