/** @file
  How the QEMU fixture applications report to the scenario runner:

    REDFISH-E2E <fields>   one whole line, on the debug console and (unless
                           asked not to) on ConOut
    EndRun (Verdict)       QEMU's isa-debug-exit at port 0xF4; QEMU exits
                           with (Verdict << 1) | 1

  The runner passes a boot only on VERDICT_COMPLETED.
**/
#ifndef FIXTURE_SCENARIO_REPORT_H_
#define FIXTURE_SCENARIO_REPORT_H_

#include "DebugConsole.h"

namespace fixture {

constexpr UINT16 DEBUG_EXIT_PORT = 0xF4;

constexpr UINT8 VERDICT_COMPLETED = 0x10;     // the consumer ran every step
constexpr UINT8 VERDICT_NO_PROTOCOL = 0x11;   // the protocol the consumer needs is absent
constexpr UINT8 VERDICT_LOADER_FAILED = 0x12; // the Secure Boot loader got control back

inline void EndRun (UINT8 Verdict)
{
  CpuPortOut8 (DEBUG_EXIT_PORT, Verdict);
}

//
// The system table whose ConOut receives the report lines; the image's
// entry point sets it before its first line.
//
inline EFI_SYSTEM_TABLE *gReportSystemTable;

//
// One report line, written out whole when it goes out of scope: to the
// debug console, and to ConOut too unless OnConsole is FALSE (long lists
// would only slow the serial console down).
//
class ReportLine {
public:
  explicit ReportLine (BOOLEAN OnConsole = TRUE) : mOnConsole (OnConsole) { Text ("REDFISH-E2E "); }

  ReportLine &Text (const char *String)
  {
    while (*String != '\0') {
      Char (*String++);
    }
    return *this;
  }

  ReportLine &Hex (UINT64 Value, UINTN MinDigits = 1)
  {
    char  Digits[16];
    UINTN Count = 0;
    do {
      Digits[Count++] = "0123456789abcdef"[Value & 0xF];
      Value >>= 4;
    } while (Value != 0 || Count < MinDigits);
    while (Count != 0) {
      Char (Digits[--Count]);
    }
    return *this;
  }

  ReportLine &Decimal (UINT64 Value)
  {
    char  Digits[20];
    UINTN Count = 0;
    do {
      Digits[Count++] = (char)('0' + Value % 10);
      Value /= 10;
    } while (Value != 0);
    while (Count != 0) {
      Char (Digits[--Count]);
    }
    return *this;
  }

  // Registry form, lowercase: 8-4-4-4-12 hex digits.
  ReportLine &Guid (const EFI_GUID &Value)
  {
    Hex (Value.Data1, 8).Text ("-").Hex (Value.Data2, 4).Text ("-").Hex (Value.Data3, 4).Text ("-");
    for (UINTN Index = 0; Index < 8; Index++) {
      if (Index == 2) {
        Text ("-");
      }
      Hex (Value.Data4[Index], 2);
    }
    return *this;
  }

  ReportLine &Bytes (const UINT8 *Data, UINTN Size)
  {
    for (UINTN Index = 0; Index < Size && Data != nullptr; Index++) {
      Hex (Data[Index], 2);
    }
    return *this;
  }

  ~ReportLine ()
  {
    CHAR16 Wide[kRoom + 3];
    for (UINTN Index = 0; Index < mLength; Index++) {
      CpuPortOut8 (DEBUGCON_PORT, (UINT8)mText[Index]);
      Wide[Index] = (CHAR16)mText[Index];
    }
    CpuPortOut8 (DEBUGCON_PORT, '\n');
    if (!mOnConsole) {
      return;
    }
    Wide[mLength] = u'\r';
    Wide[mLength + 1] = u'\n';
    Wide[mLength + 2] = 0;
    gReportSystemTable->ConOut->OutputString (gReportSystemTable->ConOut, Wide);
  }

private:
  static constexpr UINTN kRoom = 400;

  void Char (char C)
  {
    if (mLength < kRoom) {
      mText[mLength++] = C;
    }
  }

  char    mText[kRoom];
  UINTN   mLength = 0;
  BOOLEAN mOnConsole;
};

} // namespace fixture

#endif
