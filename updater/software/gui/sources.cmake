# The user interface: fonts, main window, labels, markers, progress bar and log window.
target_sources(updater_core PRIVATE
    gui/circle.cpp
    gui/fonts.cpp
    gui/install_button.cpp
    gui/log_formats.cpp
    gui/log_message_handler.cpp
    gui/log_window.cpp
    gui/log_window_dialog.cpp
    gui/main_window.cpp
    gui/main_window_factory.cpp
    gui/progress_bar.cpp
    gui/window_labels.cpp
    gui/window_scale.cpp
)
