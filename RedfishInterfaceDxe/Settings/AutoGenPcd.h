/** @file
  Build settings of TolvexRedfishInterfaceDxe.efi, the image that ships.

  Every image is built with exactly one file of this name on its include
  path; images with other settings (the variants the host tests exercise)
  carry a complete file of their own. The values are fixed when the image
  is built. The two settings kept in writable data expand to module
  variables defined by the module's AutoGen source.
**/
#ifndef AUTOGEN_PCD_H_
#define AUTOGEN_PCD_H_

#include <Uefi/UefiBaseType.h>

//
// Platform services.
//
#define _PCD_GET_PcdMaximumAsciiStringLength    0U
#define _PCD_GET_PcdMaximumUnicodeStringLength  1000000U
#define _PCD_GET_PcdPciExpressBaseAddress       0x60000000ULL
#define _PCD_GET_PcdPciExpressBaseSize          0x10000000ULL

//
// Debug print and assertion.
//
#define _PCD_GET_PcdDebugPropertyMask           ((UINT8)0x1F)
#define _PCD_GET_PcdFixedDebugPrintErrorLevel   0xFFFFFFFFU

//
// Debug print error level: kept in the module's writable data.
//
#define _PCD_VALUE_PcdDebugPrintErrorLevel               0x00000000U
#define _PCD_VALUE_PcdDebugPrintErrorLevelNoConfigTable  0x0000000000000000ULL
extern "C" volatile UINT32  _gPcd_BinaryPatch_PcdDebugPrintErrorLevel;
extern "C" volatile UINT64  _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable;
#define _PCD_GET_PcdDebugPrintErrorLevel               _gPcd_BinaryPatch_PcdDebugPrintErrorLevel
#define _PCD_GET_PcdDebugPrintErrorLevelNoConfigTable  _gPcd_BinaryPatch_PcdDebugPrintErrorLevelNoConfigTable

//
// Serial register access and PCI UART.
//
#define _PCD_GET_PcdSerialUseMmio               ((BOOLEAN)0)
#define _PCD_GET_PcdSerialRegisterAccessWidth   ((UINT8)8)
#define _PCD_GET_PcdSerialRegisterStride        ((UINT32)1)
#define _PCD_GET_PcdSerialRegisterBase          ((UINT64)0x3F8)
// Device table: bridges from the root bus down, then the UART, then a
// terminator. This build has the terminator only.
inline constexpr UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[] = { 0xFF, 0x00, 0x00, 0x00 };
#define _PCD_GET_PcdSerialPciDeviceInfo         _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo

//
// Dual-UART initialisation and output.
//
#define _PCD_GET_PcdSerialLineControl           ((UINT8)0x03)
#define _PCD_GET_PcdSerialFifoControl           ((UINT8)0x07)
#define _PCD_GET_PcdSerialExtendedTxFifoSize    ((UINT32)64)
#define _PCD_GET_PcdSerialUseHardwareFlowControl ((BOOLEAN)0)
#define _PCD_GET_PcdSerialDetectCable           ((BOOLEAN)0)
// Status reads (LSR or MSR polls) after which a UART wait gives up and goes
// on as if the UART had answered. This image's 16-byte write FIFO drains in
// about 17 ms at 9600 baud 8N1 (960 bytes/s); one legacy I/O read costs
// about 1 us, so that is about 17,000 polls. 200,000 polls (about 0.2 s)
// leaves a margin of about 12 times while keeping a UART that never drains
// to about 0.2 s per wait. An image with the 64-byte FIFO (about 67 ms)
// wants about 1,000,000.
#define _PCD_GET_PcdSerialPollBudget            ((UINT32)200000)

#endif
