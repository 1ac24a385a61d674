/** @file
  BaseMemoryLib: byte copies, fills and GUID comparison. None of these go
  through boot services, so they may be used before gBS is recorded.
**/
#ifndef BASE_MEMORY_LIB_H_
#define BASE_MEMORY_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/** Copies Length bytes; overlapping buffers are handled. Returns Destination. **/
VOID *EFIAPI CopyMem (OUT VOID *Destination, IN CONST VOID *Source, IN UINTN Length);

/** Fills Length bytes with Value. Returns Buffer. **/
VOID *EFIAPI SetMem (OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value);

/** Fills Length bytes with zero. Returns Buffer. **/
VOID *EFIAPI ZeroMem (OUT VOID *Buffer, IN UINTN Length);

/** Returns 0 when equal, else the difference of the first differing bytes. **/
INTN EFIAPI CompareMem (IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);

/**
  Compares two GUIDs as two 64-bit halves. Either GUID may sit at any byte
  alignment. Returns TRUE when all 16 bytes are equal.
**/
BOOLEAN EFIAPI CompareGuid (IN CONST GUID *Guid1, IN CONST GUID *Guid2);

}

#endif
