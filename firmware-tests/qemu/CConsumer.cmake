# The package's example consumer in C (built in firmware-tests/edk2 from
# the package folder) against the dispatched driver, and without it
# (c_consumer_scenarios.py). Included at the end of this folder's
# CMakeLists.txt: runner and runner_args are its.
if(TARGET TolvexRedfishInterfaceDxe AND TARGET RedfishInterfaceConsumer)
  get_target_property(c_consumer RedfishInterfaceConsumer IMAGE_FILE)
  # runner_args names the C++ consumer fixture; the runner takes one --consumer.
  set(c_consumer_args ${runner_args})
  list(FIND c_consumer_args --consumer at)
  if(at GREATER_EQUAL 0)
    math(EXPR value "${at} + 1")
    list(REMOVE_AT c_consumer_args ${value} ${at})
  endif()
  foreach(scenario c_consumer c_consumer_no_driver)
    add_test(NAME qemu.${scenario}
             COMMAND ${Python3_EXECUTABLE} ${runner} ${c_consumer_args} --consumer ${c_consumer}
                     --driver $<TARGET_PROPERTY:TolvexRedfishInterfaceDxe,IMAGE_FILE>
                     --driver-settings $<TARGET_PROPERTY:TolvexRedfishInterfaceDxe,SETTINGS_VIEW> ${scenario})
    set_tests_properties(qemu.${scenario} PROPERTIES TIMEOUT 240 LABELS qemu FIXTURES_REQUIRED qemu_variables)
  endforeach()
  # A firmware image made first, then the boot (as the other dispatched scenarios).
  set_tests_properties(qemu.c_consumer PROPERTIES COST 12)
endif()
