// bench-images: TolvexRedfishInterfaceDxe
//
// Cost of the debug stack on the paths every message takes: a message that
// neither sink accepts (no formatting, no port access, one question to the
// debug-output protocol), a query of the module's level (one variable
// read), and for comparison an accepted message (UART accesses per byte).
// With --figures it prints the rejected message's figures for scripts/bench,
// each against its floor of 0.
#include "../debug/DebugStack.h"
#include "Figures.h"

#include <Library/DebugLib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT64 kCalls = 1000000;

double NanosecondsPerCall (Clock::duration Elapsed, UINT64 Calls)
{
  return std::chrono::duration<double, std::nano> (Elapsed).count () / static_cast<double> (Calls);
}

UINT64 PortAccesses (const host::Machine &Machine)
{
  // Writes are always logged; reads are counted whether logged or not.
  UINT64 Writes = 0;
  for (const host::PortAccess &Access : Machine.PortLog ()) {
    Writes += Access.Write ? 1 : 0;
  }
  return Writes + Machine.PortReadCount ();
}

} // namespace

int main (int argc, char **argv)
{
  int        Failures = 0;
  const bool Figures = bench::FiguresWanted (argc, argv);

  // The argument of the rejected message lies on a page that faults when
  // read: had any call formatted it, the benchmark would crash.
  const size_t PageSize = static_cast<size_t> (sysconf (_SC_PAGESIZE));
  void        *Unreadable = mmap (nullptr, PageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

  {
    debugtest::DebugStack Stack;
    Stack.Output.SetLevelMask (DEBUG_ERROR);
    Stack.ConstructWithLevel (DEBUG_ERROR);

    const auto Start = Clock::now ();
    for (UINT64 Call = 0; Call < kCalls; ++Call) {
      Stack.DebugPrint (DEBUG_INFO, "%a %d\n", static_cast<const char *> (Unreadable), static_cast<int> (Call));
    }
    const auto Elapsed = Clock::now () - Start;

    const UINT64 Ports = PortAccesses (Stack.Machine);
    if (Figures) {
      // Had a call formatted its message, reading the %a argument would
      // have faulted: none did.
      const std::string Label = "filtered message (" + std::to_string (kCalls) + " calls): ";
      bench::Figure ("filtered.formatted", 0, 0, bench::Reference::Floor, Label + "messages formatted");
      bench::Figure ("filtered.port_accesses", static_cast<double> (Ports), 0, bench::Reference::Floor,
                     Label + "port accesses");
      bench::Figure ("filtered.boot_service_calls", static_cast<double> (Stack.Uefi.Calls.Total ()), 0,
                     bench::Reference::Floor, Label + "boot-service calls");
      bench::Figure ("filtered.protocol_writes", static_cast<double> (Stack.Output.Messages ().size ()), 0,
                     bench::Reference::Floor, Label + "debug-output protocol writes");
      munmap (Unreadable, PageSize);
      return 0;
    }
    std::printf ("rejected message: %llu calls, %.1f ns/call, %llu port accesses, %llu boot-service calls, "
                 "%zu protocol writes, %zu protocol mask queries, 0 formatted\n",
                 static_cast<unsigned long long> (kCalls), NanosecondsPerCall (Elapsed, kCalls),
                 static_cast<unsigned long long> (Ports), static_cast<unsigned long long> (Stack.Uefi.Calls.Total ()),
                 Stack.Output.Messages ().size (), Stack.Output.LevelMaskSelectors ().size ());
    Failures += (Ports != 0 || Stack.Uefi.Calls.Total () != 0 || !Stack.Output.Messages ().empty ()) ? 1 : 0;

    volatile UINT32 Sink = 0;
    const auto      Begin = Clock::now ();
    for (UINT64 Call = 0; Call < kCalls; ++Call) {
      Sink = Stack.GetDebugPrintErrorLevel ();
    }
    const auto   QueryElapsed = Clock::now () - Begin;
    const UINT64 QueryPorts = PortAccesses (Stack.Machine) - Ports;
    std::printf ("level query: %llu calls, %.1f ns/call, %llu port accesses, %llu boot-service calls (level 0x%08X)\n",
                 static_cast<unsigned long long> (kCalls), NanosecondsPerCall (QueryElapsed, kCalls),
                 static_cast<unsigned long long> (QueryPorts),
                 static_cast<unsigned long long> (Stack.Uefi.Calls.Total ()), static_cast<unsigned> (Sink));
    Failures += (QueryPorts != 0 || Stack.Uefi.Calls.Total () != 0) ? 1 : 0;
  }

  {
    debugtest::DebugStack Stack;
    Stack.Output.SetLevelMask (DEBUG_INFO);
    Stack.ConstructWithLevel (DEBUG_INFO);

    const std::string Text (40, 'x');
    Stack.DebugPrint (DEBUG_INFO, "%a\n", Text.c_str ());
    const size_t Bytes = Stack.Com1.Transmitted ().size ();
    std::printf ("accepted message: %zu bytes per UART, %llu port accesses, %.2f port accesses per byte per UART\n",
                 Bytes, static_cast<unsigned long long> (PortAccesses (Stack.Machine)),
                 static_cast<double> (PortAccesses (Stack.Machine)) / static_cast<double> (2 * Bytes));
  }

  munmap (Unreadable, PageSize);
  return Failures == 0 ? 0 : 1;
}
