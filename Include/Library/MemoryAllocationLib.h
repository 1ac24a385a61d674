/** @file
  MemoryAllocationLib: boot-services pool of type EfiBootServicesData,
  through gBS.
**/
#ifndef MEMORY_ALLOCATION_LIB_H_
#define MEMORY_ALLOCATION_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

/** Returns AllocationSize bytes of pool, or NULL. **/
VOID *EFIAPI AllocatePool (IN UINTN AllocationSize);

/** Returns AllocationSize zero-filled bytes of pool, or NULL. **/
VOID *EFIAPI AllocateZeroPool (IN UINTN AllocationSize);

/** Returns Buffer to the pool; a failure of the service is asserted. **/
VOID EFIAPI FreePool (IN VOID *Buffer);

}

#endif
