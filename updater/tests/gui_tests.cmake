# Tests of the settings file and the user interface.
updater_test(tst_settings updater_base)
updater_test(tst_fonts updater_gui)
updater_test(tst_progress_bar updater_gui)
updater_test(tst_circle updater_gui)
updater_test(tst_main_window updater_gui)
updater_test(tst_log_window updater_gui)
# A modal dialog left open would wait for ever; end such a run early.
set_tests_properties(tst_main_window tst_log_window PROPERTIES TIMEOUT 120)
