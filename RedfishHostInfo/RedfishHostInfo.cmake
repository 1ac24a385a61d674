# Module description of RedfishHostInfo, the bring-up tool shipped with the
# driver: a UEFI Shell application (firmware: images/RedfishHostInfo.efi,
# next to the driver; host: images/RedfishHostInfo.so for its host tests).
# The record decoder and the report are plain code; the host tests build
# them on their own as well.
set(TOLVEX_HOST_INFO_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/RedfishHostInfo.dsc)
set(TOLVEX_HOST_INFO_REPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RedfishOverIpRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostInfoReport.cpp
    ${TOLVEX_ROOT}/Platform/PrintLib/PrintLib.cpp)
set(TOLVEX_HOST_INFO_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RedfishHostInfo.cpp
    ${TOLVEX_HOST_INFO_REPORT_SOURCES})

tolvex_add_image(RedfishHostInfo
  SETTINGS ${TOLVEX_HOST_INFO_SETTINGS}
  SOURCES ${TOLVEX_HOST_INFO_SOURCES}
  SUBSYSTEM efi_application
  IMAGE_DIR ${CMAKE_BINARY_DIR}/images)
