/** @file
  Stand-in for the MemoryAllocationLib library class, as far as the
  example uses it: FreePool returns a pool buffer to the boot services.
  StandIn.c also reports each release to the scenario runner.
**/

#ifndef STAND_IN_MEMORY_ALLOCATION_LIB_H_
#define STAND_IN_MEMORY_ALLOCATION_LIB_H_

VOID
EFIAPI
FreePool (
  IN VOID  *Buffer
  );

#endif
