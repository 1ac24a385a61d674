/** @file
  EFI_SHELL_PARAMETERS_PROTOCOL (UEFI Shell standard, "Shell Parameters
  Protocol"): installed by the shell on the image handle of an application
  it starts, with the command line already split into arguments. Argv[0]
  is the command as typed; Argv[1] to Argv[Argc - 1] are its arguments,
  with the shell's quotes removed.
**/
#ifndef PROTOCOL_SHELL_PARAMETERS_H_
#define PROTOCOL_SHELL_PARAMETERS_H_

#include <Uefi.h>

#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID                                                                             \
  {                                                                                                                    \
    0x752F3136, 0x4E16, 0x4FDC,                                                                                        \
    {                                                                                                                  \
      0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA                                                                   \
    }                                                                                                                  \
  }

typedef VOID *SHELL_FILE_HANDLE;

typedef struct {
  CHAR16          **Argv;
  UINTN             Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
} EFI_SHELL_PARAMETERS_PROTOCOL;

static_assert (OFFSET_OF (EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == 8, "EFI_SHELL_PARAMETERS_PROTOCOL.Argc");
static_assert (OFFSET_OF (EFI_SHELL_PARAMETERS_PROTOCOL, StdErr) == 32, "EFI_SHELL_PARAMETERS_PROTOCOL.StdErr");
static_assert (sizeof (EFI_SHELL_PARAMETERS_PROTOCOL) == 40, "EFI_SHELL_PARAMETERS_PROTOCOL size");

extern "C" EFI_GUID gEfiShellParametersProtocolGuid;

#endif
