// The mutant selector, linked into the programs of the mutation build only.
// The images resolve TolvexMutantOn from the program that loads them.
//
// TOLVEX_MUTANT=<n>         selects mutant n (unset or 0: none)
// TOLVEX_MUTANT_TRACE=<file> appends to <file> the number of every mutant
//                           site the process reaches, once per site
#include "TolvexMutantSelector.h"

#include <cstdlib>
#include <cstring>
#include <string>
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

#define TOLVEX_SPELLED(...)          #__VA_ARGS__
#define TOLVEX_SPELLED_EXPANDED(...) TOLVEX_SPELLED (__VA_ARGS__)

// A selection's condition as it reads in a stringized expression, up to the
// mutant's number: TOLVEX_MUTANT_ON (0) as the preprocessor spells it, cut
// before the 0.
const std::string &SelectionMark ()
{
  static const std::string Mark = [] {
    const std::string Spelled = TOLVEX_SPELLED_EXPANDED (TOLVEX_MUTANT_ON (0));
    return Spelled.substr (0, Spelled.find ("(0)") + 1);
  }();
  return Mark;
}

size_t Spaces (const std::string &Text, size_t At)
{
  while (At < Text.size () && Text[At] == ' ') {
    At++;
  }
  return At;
}

// The position after the bracketed group that opens at At (string and
// character literals skipped whole), or npos.
size_t AfterGroup (const std::string &Text, size_t At)
{
  if (At >= Text.size () || Text[At] != '(') {
    return std::string::npos;
  }
  int Depth = 0;
  for (size_t K = At; K < Text.size (); K++) {
    char C = Text[K];
    if (C == '"' || C == '\'') {
      for (K++; K < Text.size () && Text[K] != C; K++) {
        if (Text[K] == '\\') {
          K++;
        }
      }
    } else if (C == '(') {
      Depth++;
    } else if (C == ')' && --Depth == 0) {
      return K + 1;
    }
  }
  return std::string::npos;
}

// The selection "(C1 ? (X1) : C2 ? (X2) : (Y))" that opens at Open: sets
// End past it and returns Y's text; false when Open holds no selection.
bool Selection (const std::string &Text, size_t Open, size_t &End, std::string &Original)
{
  size_t K = Spaces (Text, Open + 1);
  bool   Selected = false;
  while (Text.compare (K, SelectionMark ().size (), SelectionMark ()) == 0) {
    Selected = true;
    K = AfterGroup (Text, K);
    if (K == std::string::npos || (K = Spaces (Text, K)) >= Text.size () || Text[K] != '?') {
      return false;
    }
    K = AfterGroup (Text, Spaces (Text, K + 1));
    if (K == std::string::npos || (K = Spaces (Text, K)) >= Text.size () || Text[K] != ':') {
      return false;
    }
    K = Spaces (Text, K + 1);
  }
  size_t Last = AfterGroup (Text, K);
  if (!Selected || Last == std::string::npos) {
    return false;
  }
  size_t Close = Spaces (Text, Last);
  if (Close >= Text.size () || Text[Close] != ')') {
    return false;
  }
  Original = Text.substr (K + 1, Last - K - 2);
  End = Close + 1;
  return true;
}

std::string Described (const std::string &Text)
{
  std::string Out;
  size_t      Copied = 0;
  for (size_t Open = 0; Open < Text.size (); Open++) {
    size_t      End;
    std::string Original;
    if (Text[Open] == '(' && Selection (Text, Open, End, Original)) {
      Out += Text.substr (Copied, Open - Copied);
      Out += Described (Original);
      Copied = End;
      Open = End - 1;
    }
  }
  return Out + Text.substr (Copied);
}

} // namespace

extern "C" __attribute__ ((visibility ("default"), used)) const char *TolvexDescribed (const char *Text)
{
  if (Text == nullptr || std::strstr (Text, SelectionMark ().c_str ()) == nullptr) {
    return Text;
  }
  static std::string Last;
  Last = Described (Text);
  return Last.c_str ();
}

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
