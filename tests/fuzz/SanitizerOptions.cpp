// AddressSanitizer defaults of the fuzz programs. Freed blocks wait in a
// quarantine (so that a use after free is caught) of 32 MB instead of
// 256 MB: one input allocates far less than that, and a campaign's
// processes stay near 100 MB each.
extern "C" const char *__asan_default_options ()
{
  return "quarantine_size_mb=32";
}
