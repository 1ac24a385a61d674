/** @file
  What the QEMU fixtures read of the firmware's memory map: the boot
  service GetMemoryMap and the memory descriptor it fills in (UEFI 2.x,
  "EFI_BOOT_SERVICES.GetMemoryMap()").
**/
#ifndef FIXTURE_MEMORY_MAP_H_
#define FIXTURE_MEMORY_MAP_H_

#include <Uefi.h>

namespace fixture {

struct EFI_MEMORY_DESCRIPTOR {
  UINT32               Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS  VirtualStart;
  UINT64               NumberOfPages;
  UINT64               Attribute;
};

static_assert (OFFSET_OF (EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8, "EFI_MEMORY_DESCRIPTOR.PhysicalStart");
static_assert (OFFSET_OF (EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24, "EFI_MEMORY_DESCRIPTOR.NumberOfPages");
static_assert (sizeof (EFI_MEMORY_DESCRIPTOR) == 40, "EFI_MEMORY_DESCRIPTOR size");

//
// The firmware's descriptors may be larger than this record (DescriptorSize
// says by how much), so a map is walked by DescriptorSize, never by index.
//
typedef EFI_STATUS (EFIAPI *EFI_GET_MEMORY_MAP) (IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                                 OUT UINTN *MapKey, OUT UINTN *DescriptorSize,
                                                 OUT UINT32 *DescriptorVersion);

inline EFI_GET_MEMORY_MAP GetMemoryMapService (EFI_BOOT_SERVICES *BootServices)
{
  return (EFI_GET_MEMORY_MAP)BootServices->GetMemoryMap;
}

} // namespace fixture

#endif
