# Module description of TolvexRedfishInterfaceDxe: its entry point, the
# library instances linked into it, and its build settings (Settings/).
set(TOLVEX_DXE_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/Settings)
set(TOLVEX_DXE_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoGen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedfishInterfaceDxe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OxaIpmiCmd.cpp)
set(TOLVEX_DXE_SOURCES ${TOLVEX_DXE_MODULE_SOURCES} ${TOLVEX_LIBRARY_SOURCES} ${TOLVEX_PLATFORM_SOURCES})

# The image that ships (host: images/TolvexRedfishInterfaceDxe.so;
# firmware: images/TolvexRedfishInterfaceDxe.efi and its map).
tolvex_add_image(TolvexRedfishInterfaceDxe SETTINGS ${TOLVEX_DXE_SETTINGS} SOURCES ${TOLVEX_DXE_SOURCES})
