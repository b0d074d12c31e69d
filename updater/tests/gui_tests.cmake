# Tests of the settings file and the user interface.
updater_test(tst_settings)
updater_test(tst_fonts)
updater_test(tst_progress_bar)
updater_test(tst_circle)
updater_test(tst_main_window)
updater_test(tst_log_window)
# A modal dialog left open would wait for ever; end such a run early.
set_tests_properties(tst_main_window tst_log_window PROPERTIES TIMEOUT 120)
