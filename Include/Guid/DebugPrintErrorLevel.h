/** @file
  Names of the GUID hand-off blocks that carry a debug print error level.

  gEfiGenericVariableGuid: data begins with a 32-bit level.
  gDebugPrintErrorLevelHobGuid: data begins with a 64-bit value; bit 63 set
  marks it unusable, its low 32 bits are the level.
**/
#ifndef GUID_DEBUG_PRINT_ERROR_LEVEL_H_
#define GUID_DEBUG_PRINT_ERROR_LEVEL_H_

#include <Uefi.h>

#define EFI_GENERIC_VARIABLE_GUID \
  { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } }

#define DEBUG_PRINT_ERROR_LEVEL_HOB_GUID \
  { 0x823A73E4, 0x4D7E, 0x4084, { 0xAF, 0xAD, 0xE7, 0x22, 0xC8, 0x81, 0xB3, 0xA2 } }

extern "C" EFI_GUID  gEfiGenericVariableGuid;
extern "C" EFI_GUID  gDebugPrintErrorLevelHobGuid;

#endif
