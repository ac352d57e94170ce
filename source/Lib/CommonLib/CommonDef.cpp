/*
 * Holds the global verbosity, starting at VERBOSE, and filters and prints levelled messages.
 */
#include "CommonDef.h"

#include <cstdarg>
#include <cstdio>

int32_t g_verbosity = VERBOSE;

void msg(MsgLevel level, const char* format, ...)
{
  if (g_verbosity < level)
  {
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(level == ERROR ? stderr : stdout, format, args);
  va_end(args);
}
