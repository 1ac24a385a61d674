# Our stand-ins for the platform library classes. The CPU instruction layer
# is chosen per machine by cmake/DriverImage.cmake.
set(TOLVEX_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BaseLib/BaseLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BaseMemoryLib/BaseMemoryLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IoLib/IoLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PciExpressLib/PciExpressLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PciLib/PciLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrintLib/PrintLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemoryAllocationLib/MemoryAllocationLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UefiRuntimeServicesTableLib/UefiRuntimeServicesTableLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UefiDriverEntryPoint/DriverEntryPoint.cpp)
