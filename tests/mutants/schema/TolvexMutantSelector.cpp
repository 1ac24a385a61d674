// The mutant selector, linked into the programs of the mutation build only.
// The images resolve TolvexMutantOn from the program that loads them.
//
// TOLVEX_MUTANT=<n>         selects mutant n (unset or 0: none)
// TOLVEX_MUTANT_TRACE=<file> appends to <file> the number of every mutant
//                           site the process reaches, once per site
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned MaxSites = 1u << 16;

bool          Ready;
unsigned long Selected;
const char   *TracePath;
unsigned char Reached[MaxSites / 8];

void Settle ()
{
  const char *Value = std::getenv ("TOLVEX_MUTANT");
  Selected = Value ? std::strtoul (Value, nullptr, 10) : 0;
  TracePath = std::getenv ("TOLVEX_MUTANT_TRACE");
  if (TracePath && *TracePath == '\0') {
    TracePath = nullptr;
  }
  Ready = true;
}

void Record (unsigned Id)
{
  if (Id >= MaxSites || (Reached[Id / 8] & (1u << (Id % 8))) != 0) {
    return;
  }
  Reached[Id / 8] |= static_cast<unsigned char> (1u << (Id % 8));
  char Line[16];
  int  Length = 0;
  char Digits[12];
  int  Count = 0;
  do {
    Digits[Count++] = static_cast<char> ('0' + Id % 10);
    Id /= 10;
  } while (Id != 0);
  while (Count > 0) {
    Line[Length++] = Digits[--Count];
  }
  Line[Length++] = '\n';
  int Fd = open (TracePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd >= 0) {
    ssize_t Written = write (Fd, Line, static_cast<size_t> (Length));
    (void)Written;
    close (Fd);
  }
}

} // namespace

extern "C" __attribute__ ((visibility ("default"), used)) int TolvexMutantOn (unsigned Id)
{
  if (!Ready) {
    Settle ();
  }
  if (TracePath != nullptr) {
    Record (Id);
  }
  return Id == Selected ? 1 : 0;
}
