# Module description of TolvexRedfishInterfaceDxe: its entry point, the
# library instances linked into it, and its build settings (the shipped
# board file, TolvexRedfishInterfaceDxe.dsc).
set(TOLVEX_DXE_SETTINGS ${TOLVEX_SHIPPED_BOARD})

# A firmware build for one board (TOLVEX_BOARD, checked in the top-level
# CMakeLists.txt) builds the image with that board's settings.
if(NOT TOLVEX_DXE_BOARD)
  set(TOLVEX_DXE_BOARD ${TOLVEX_DXE_SETTINGS})
endif()
set(TOLVEX_DXE_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoGen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RedfishInterfaceDxe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OxaIpmiCmd.cpp)
set(TOLVEX_DXE_SOURCES ${TOLVEX_DXE_MODULE_SOURCES} ${TOLVEX_LIBRARY_SOURCES} ${TOLVEX_PLATFORM_SOURCES})

# The image that ships (host: images/TolvexRedfishInterfaceDxe.so;
# firmware: images/TolvexRedfishInterfaceDxe.efi, its map in maps/). The two
# PatchableInModule settings stay named in the map: the binary INF records
# their offsets from it.
set(TOLVEX_DXE_PATCHABLE _gPcd_BinaryPatch_PcdDebugPrintErrorLevel _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable)
tolvex_add_image(TolvexRedfishInterfaceDxe SETTINGS ${TOLVEX_DXE_BOARD} SOURCES ${TOLVEX_DXE_SOURCES}
                 IMAGE_DIR ${CMAKE_BINARY_DIR}/images KEEP ${TOLVEX_DXE_PATCHABLE})

# What the DXE dispatcher and the flash tools know the module by: its file
# GUID (chosen once for this module; never reuse it for another) and version.
# Firmware build: images/TolvexRedfishInterfaceDxe.ffs, .depex, .inf, .fdf.
set(TOLVEX_DXE_FILE_GUID 282164E4-153F-4353-9030-0641601F5E7D)
set(TOLVEX_DXE_VERSION_STRING 1.0)
if(TOLVEX_FIRMWARE_BUILD)
  tolvex_add_firmware_file(TolvexRedfishInterfaceDxe GUID ${TOLVEX_DXE_FILE_GUID} VERSION ${TOLVEX_DXE_VERSION_STRING})
endif()
