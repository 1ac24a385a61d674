# Module description of TolvexRedfishInterfaceDxe: its entry point, the
# library instances linked into it, and its build settings (Settings/).
set(TOLVEX_DXE_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/Settings)
set(TOLVEX_DXE_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoGen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedfishInterfaceDxe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OxaIpmiCmd.cpp)
set(TOLVEX_DXE_SOURCES ${TOLVEX_DXE_MODULE_SOURCES} ${TOLVEX_LIBRARY_SOURCES} ${TOLVEX_PLATFORM_SOURCES})

# The image that ships (host: images/TolvexRedfishInterfaceDxe.so;
# firmware: images/TolvexRedfishInterfaceDxe.efi and its map). The two
# PatchableInModule settings stay named in the map: the binary INF records
# their offsets from it.
set(TOLVEX_DXE_PATCHABLE _gPcd_BinaryPatch_PcdDebugPrintErrorLevel _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable)
tolvex_add_image(TolvexRedfishInterfaceDxe SETTINGS ${TOLVEX_DXE_SETTINGS} SOURCES ${TOLVEX_DXE_SOURCES}
                 KEEP ${TOLVEX_DXE_PATCHABLE})

# What the DXE dispatcher and the flash tools know the module by: its file
# GUID (chosen once for this module; never reuse it for another) and version.
# Firmware build: images/TolvexRedfishInterfaceDxe.ffs, .depex, .inf, .fdf.
set(TOLVEX_DXE_FILE_GUID 282164E4-153F-4353-9030-0641601F5E7D)
set(TOLVEX_DXE_VERSION_STRING 1.0)
if(TOLVEX_FIRMWARE_BUILD)
  tolvex_add_firmware_file(TolvexRedfishInterfaceDxe GUID ${TOLVEX_DXE_FILE_GUID} VERSION ${TOLVEX_DXE_VERSION_STRING})
endif()
