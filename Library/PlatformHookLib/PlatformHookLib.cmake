# PlatformHookLib instance: the Super I/O serial enabling hook.
set(TOLVEX_PLATFORM_HOOK_LIB_SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformHookLib.cpp)
