# The driver's own instances of the debug library classes, one list each.
include(${CMAKE_CURRENT_LIST_DIR}/DebugLib/DebugLib.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SerialPortLib/SerialPortLib.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PlatformHookLib/PlatformHookLib.cmake)
set(TOLVEX_LIBRARY_SOURCES
    ${TOLVEX_DEBUG_LIB_SOURCES}
    ${TOLVEX_DEBUG_PRINT_ERROR_LEVEL_LIB_SOURCES}
    ${TOLVEX_SERIAL_PORT_LIB_SOURCES}
    ${TOLVEX_PLATFORM_HOOK_LIB_SOURCES})
