# Module description of RedfishHostInfo, the bring-up tool shipped with the
# driver: a UEFI Shell application (firmware: images/RedfishHostInfo.efi,
# next to the driver; host: images/RedfishHostInfo.so for its host tests).
#
# The tool is built with the driver's settings (the board file of a board
# build, the shipped ones otherwise): its platform report (-p) runs the
# driver's own library code, which reads the board's device table, UART
# placement and line settings. Those library functions in their read-only
# form are called by the tool alone, so the driver's image does not hold
# them. The record decoder and the description report are plain code; the
# host tests build them on their own as well.
set(TOLVEX_HOST_INFO_SETTINGS ${TOLVEX_DXE_BOARD})
set(TOLVEX_HOST_INFO_REPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RedfishOverIpRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostInfoReport.cpp
    ${TOLVEX_ROOT}/Platform/PrintLib/PrintLib.cpp)
set(TOLVEX_HOST_INFO_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RedfishHostInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlatformReport.cpp
    ${TOLVEX_HOST_INFO_REPORT_SOURCES}
    ${TOLVEX_SERIAL_PORT_LIB_SOURCES}
    ${TOLVEX_DEBUG_PRINT_ERROR_LEVEL_LIB_SOURCES}
    ${TOLVEX_PLATFORM_HOOK_LIB_SOURCES}
    ${TOLVEX_ROOT}/Platform/BaseMemoryLib/BaseMemoryLib.cpp
    ${TOLVEX_ROOT}/Platform/IoLib/IoLib.cpp
    ${TOLVEX_ROOT}/Platform/PciExpressLib/PciExpressLib.cpp
    ${TOLVEX_ROOT}/Platform/PciLib/PciLib.cpp)
list(REMOVE_ITEM TOLVEX_HOST_INFO_SOURCES ${TOLVEX_ROOT}/Library/SerialPortLib/DebugLibSerialPortConstructor.cpp)

# tolvex_add_host_info(<name> <board file> [IMAGE_DIR <folder>])
#
# The tool built with one board file's settings; its version line names
# the board file (by file name: no build-machine path goes into an image),
# or says it has the shipped settings.
function(tolvex_add_host_info NAME BOARD)
  cmake_parse_arguments(TOOL "" "IMAGE_DIR" "" ${ARGN})
  get_filename_component(board ${BOARD} ABSOLUTE)
  set(board_name "")
  if(NOT board STREQUAL TOLVEX_SHIPPED_BOARD)
    get_filename_component(board_name ${board} NAME)
  endif()
  set(source ${CMAKE_BINARY_DIR}/settings/${NAME}/HostInfoBoard.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT
       "// Generated: the board file ${NAME} is built from.\n#include <Uefi/UefiBaseType.h>\nextern \"C\" CONST CHAR8 gHostInfoBoard[] = \"@board_name@\";\n"
       @ONLY)
  set(image_dir)
  if(TOOL_IMAGE_DIR)
    set(image_dir IMAGE_DIR ${TOOL_IMAGE_DIR})
  endif()
  tolvex_add_image(${NAME}
    SETTINGS ${board}
    SOURCES ${TOLVEX_HOST_INFO_SOURCES} ${source}
    SUBSYSTEM efi_application
    IMAGE_NAME ${NAME}
    ${image_dir})
endfunction()

tolvex_add_host_info(RedfishHostInfo ${TOLVEX_HOST_INFO_SETTINGS} IMAGE_DIR ${CMAKE_BINARY_DIR}/images)
