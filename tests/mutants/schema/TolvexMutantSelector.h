// Mutant selector of the mutation build (scripts/mutants), forced into
// every file of that build and of no other. TOLVEX_MUTANT_ON (n) is true in
// the one process where mutant n is selected; everywhere else the schema
// copy of the product runs its original code.
#pragma once

extern "C" int TolvexMutantOn (unsigned Id);

#define TOLVEX_MUTANT_ON(Id) (__builtin_expect (TolvexMutantOn (Id), 0))

// An assertion's expression as the product prints it: the schema copy's
// stringizing assertion macro passes its text here, and every selection in
// it, "(TOLVEX_MUTANT_ON (n) ? (X) : ... : (Y))" as the preprocessor spelled
// it, is printed as its original Y. Other text comes back as it is.
extern "C" const char *TolvexDescribed (const char *Text);

// A compile-time check in a schema copy: not evaluated there (its constants
// may be selected at run time), only in the product build.
#define _TolvexUnused(...) static_assert (true)
