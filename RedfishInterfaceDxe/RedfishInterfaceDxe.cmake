# Module description of TolvexRedfishInterfaceDxe: its entry point, the
# library instances linked into it, and its build settings (Settings/).
set(TOLVEX_DXE_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/Settings)
set(TOLVEX_DXE_MODULE_SOURCES)
set(TOLVEX_DXE_SOURCES ${TOLVEX_DXE_MODULE_SOURCES} ${TOLVEX_LIBRARY_SOURCES} ${TOLVEX_PLATFORM_SOURCES})
