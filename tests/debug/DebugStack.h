// The machine a debug-stack test runs on: the common board (CMOS, the
// board ports, the Super I/O and both UARTs on the port bus, the simulated
// UEFI) with the debug-output fake, and a freshly loaded image whose
// debug-stack entry points are looked up by name.
#ifndef TESTS_DEBUG_DEBUG_STACK_H_
#define TESTS_DEBUG_DEBUG_STACK_H_

#include <Board.h>
#include <HostMachine/DebugOutputFake.h>

#include <Uefi.h>
#include <Guid/DebugPrintErrorLevel.h>
#include <Guid/HobList.h>
#include <Protocol/DebugMask.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace debugtest {

// The debug-stack functions as the image exports them (EFIAPI, C linkage).
typedef VOID EFIAPI          DebugPrintFn (UINTN ErrorLevel, CONST CHAR8 *Format, ...);
typedef VOID EFIAPI          DebugBPrintFn (UINTN ErrorLevel, CONST CHAR8 *Format, BASE_LIST Marker);
typedef VOID EFIAPI          DebugAssertFn (CONST CHAR8 *FileName, UINTN LineNumber, CONST CHAR8 *Description);
typedef BOOLEAN EFIAPI       DebugEnabledFn (VOID);
typedef BOOLEAN EFIAPI       DebugLevelEnabledFn (CONST UINTN ErrorLevel);
typedef EFI_STATUS EFIAPI    LibConstructorFn (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
typedef RETURN_STATUS EFIAPI BaseConstructorFn (VOID);
typedef UINT32 EFIAPI        GetLevelFn (VOID);

// GUIDs as the protocol and HOB headers define them.
constexpr EFI_GUID kHobListGuid = EFI_HOB_LIST_GUID;
constexpr EFI_GUID kGenericVariableGuid = EFI_GENERIC_VARIABLE_GUID;
constexpr EFI_GUID kLevelHobGuid = DEBUG_PRINT_ERROR_LEVEL_HOB_GUID;
constexpr EFI_GUID kDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
constexpr EFI_GUID kUnrelatedGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class DebugStack : public tolvex::test::Board {
public:
  explicit DebugStack (const char                     *ImageName = tolvex::test::kDriverImage,
                       host::DebugOutputFake::Presence OutputPresence = host::DebugOutputFake::Presence::Installed)
      : Output (Uefi, OutputPresence)
  {
    LoadImage (ImageName);

    DebugPrint = Entry<DebugPrintFn> ("DebugPrint");
    DebugBPrint = Entry<DebugBPrintFn> ("DebugBPrint");
    DebugAssert = Entry<DebugAssertFn> ("DebugAssert");
    DebugAssertEnabled = Entry<DebugEnabledFn> ("DebugAssertEnabled");
    DebugPrintEnabled = Entry<DebugEnabledFn> ("DebugPrintEnabled");
    DebugPrintLevelEnabled = Entry<DebugLevelEnabledFn> ("DebugPrintLevelEnabled");
    DebugLibConstructor = Entry<LibConstructorFn> ("DebugLibConstructor");
    LevelConstructor = Entry<LibConstructorFn> ("DebugPrintErrorLevelLibConstructor");
    LevelDestructor = Entry<LibConstructorFn> ("DebugPrintErrorLevelLibDestructor");
    SerialConstructor = Entry<BaseConstructorFn> ("BaseDebugLibSerialPortConstructor");
    GetDebugPrintErrorLevel = Entry<GetLevelFn> ("GetDebugPrintErrorLevel");
  }

  template <typename T> T *Entry (const char *Name)
  {
    T *Address = Image->Get<T> (Name);
    if (Address == nullptr) {
      std::fprintf (stderr, "debug test: the image exports no %s\n", Name);
      std::abort ();
    }
    return Address;
  }

  // Runs the debug stack's constructors in their start-up order (debug
  // output, level, serial ports), then forgets what they did, so that a
  // test sees only the accesses and calls of what it runs next.
  void Construct ()
  {
    DebugLibConstructor (Uefi.ImageHandle (), Uefi.SystemTable ());
    LevelConstructor (Uefi.ImageHandle (), Uefi.SystemTable ());
    SerialConstructor ();
    ClearRecords ();
  }

  // The module's level comes from CMOS 0x7A..0x7D when the system table has
  // no configuration tables (the shipped settings).
  void ConstructWithLevel (UINT32 Level)
  {
    SetCmosDebugLevel (Level);
    Construct ();
  }

  void ClearRecords ()
  {
    Machine.ClearLogs ();
    ClearSerial ();
    Output.ClearCalls ();
    Uefi.ResetCallCounts ();
  }

  // Publishes Hobs as the HOB list in the configuration table.
  void PublishHobList () { Uefi.AddConfigurationTable (kHobListGuid, Hobs.Data ()); }

  // The Debug Mask protocol on the image handle, or NULL.
  EFI_DEBUG_MASK_PROTOCOL *DebugMask ()
  {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Uefi.InterfaceOn (Uefi.ImageHandle (), kDebugMaskProtocolGuid));
  }

  host::DebugOutputFake Output;
  host::HobListBuilder  Hobs;
  host::HobListBuilder  MoreHobs; // a second list, for tables that name two

  DebugPrintFn        *DebugPrint;
  DebugBPrintFn       *DebugBPrint;
  DebugAssertFn       *DebugAssert;
  DebugEnabledFn      *DebugAssertEnabled;
  DebugEnabledFn      *DebugPrintEnabled;
  DebugLevelEnabledFn *DebugPrintLevelEnabled;
  LibConstructorFn    *DebugLibConstructor;
  LibConstructorFn    *LevelConstructor;
  LibConstructorFn    *LevelDestructor;
  BaseConstructorFn   *SerialConstructor;
  GetLevelFn          *GetDebugPrintErrorLevel;
};

} // namespace debugtest

#endif
