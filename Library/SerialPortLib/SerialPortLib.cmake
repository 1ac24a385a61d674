# Dual-UART SerialPortLib instance: register access and the PCI UART walk,
# both UARTs' initialisation and output, and the DebugLib instance's serial
# constructor.
set(TOLVEX_SERIAL_PORT_LIB_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SerialRegisterAccess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DebugLibSerialPortConstructor.cpp)
