# Tunnel starts from the page in the real launcher (its test build, which
# runs a page script) under a display: main-thread time, reply time and
# memory for 10 and for 100 fake clients. A report, not a pass/fail timing;
# the test only checks that it runs.
if(TARGET pelmora_dkz_test AND XVFB_RUN AND DBUS_RUN_SESSION)
  add_test(NAME tunnel_start_bench
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${DBUS_RUN_SESSION} --
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/tunnel_start_bench.py
            $<TARGET_FILE:pelmora_dkz_test> $<TARGET_FILE:fake_frpc>)
  set_tests_properties(tunnel_start_bench PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()

# A client flooding 20,000 lines a second for 30 s into the real launcher
# with the log view open: lines reaching the page, click answers and memory.
if(TARGET pelmora_dkz_test AND XVFB_RUN AND DBUS_RUN_SESSION)
  add_test(NAME log_flood_bench
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${DBUS_RUN_SESSION} --
            ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/log_flood_bench.py $<TARGET_FILE:pelmora_dkz_test>)
  set_tests_properties(log_flood_bench PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()
