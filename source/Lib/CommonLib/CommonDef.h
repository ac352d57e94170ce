#pragma once
// Levelled diagnostic output shared by the whole library.

#include "TypeDef.h"

enum MsgLevel : int32_t
{
  SILENT  = 0,
  ERROR   = 1,
  WARNING = 2,
  INFO    = 3,
  NOTICE  = 4,
  VERBOSE = 5,
  DETAILS = 6
};

extern int32_t g_verbosity;

// Holds g_verbosity at a level for a scope (a scan ahead of decoding, say,
// whose messages the decoding itself gives) and puts the earlier one back.
class ScopedVerbosity
{
public:
  explicit ScopedVerbosity(MsgLevel level) : m_saved(g_verbosity) { g_verbosity = level; }
  ~ScopedVerbosity() { g_verbosity = m_saved; }
  ScopedVerbosity(const ScopedVerbosity&)            = delete;
  ScopedVerbosity& operator=(const ScopedVerbosity&) = delete;

private:
  const int32_t m_saved;
};

// Prints when g_verbosity is at least level: errors on standard error,
// everything else on standard output. Adds no line feed and does not flush.
void msg(MsgLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
