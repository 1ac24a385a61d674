# A short fuzz run: PROGRAM for RUNS inputs from seed 1, starting from the
# seed corpus SEEDS. New inputs and any crash artifact go to WORK (emptied
# first), never into the source tree. The run must also report MODULES
# instrumented modules (the program and each image it loads): an image
# without coverage counters would leave the fuzzer blind to the driver.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(
  COMMAND ${PROGRAM} -seed=1 -runs=${RUNS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE Status
  ERROR_VARIABLE Log)
message("${Log}")
if(NOT Status EQUAL 0)
  file(GLOB Artifacts ${WORK}/artifacts/*)
  message(FATAL_ERROR "${PROGRAM} failed (${Status}); artifacts: ${Artifacts}")
endif()
if(NOT Log MATCHES "INFO: Loaded ([0-9]+) modules")
  message(FATAL_ERROR "${PROGRAM} reported no coverage modules")
endif()
if(NOT CMAKE_MATCH_1 EQUAL MODULES)
  message(FATAL_ERROR "${PROGRAM} saw ${CMAKE_MATCH_1} instrumented modules, not ${MODULES}: "
                      "an image it loads carries no coverage counters")
endif()
